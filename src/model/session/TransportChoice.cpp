/*
 * Keeps the transport choice as raw text in the current runtime's defaults store, with no cached
 * member, so each read goes back to the store.
 */
#include "model/session/TransportChoice.h"

#include "foundation/SDKAnalyticsManager.h"
#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<TransportChoice> TransportChoice::makeDefault(platform::Runtime&) {
    return std::make_shared<StoredTransportChoice>();
}

std::shared_ptr<TransportChoice> TransportChoice::current() {
    return platform::Runtime::current().layer<TransportChoice>();
}

ConectivityType StoredTransportChoice::conectivityType() {
    KIT_ASSERT_ON_MAIN_QUEUE();
    const auto stored = platform::Runtime::current().defaults().string(kConnectionTypeKey);
    const auto type = conectivityTypeFromStringType(
        stored ? std::optional<std::string_view>(*stored) : std::nullopt);
    // Reading has this side effect on the metadata. It records the converted type, not the stored
    // text, so an absent entry is reported as the fallback type.
    SDKAnalyticsManager::setGeneralMetaData("connectivityType", Value(rawValue(type)));
    return type;
}

void StoredTransportChoice::setConectivityType(ConectivityType type) {
    KIT_ASSERT_ON_MAIN_QUEUE();
    platform::Runtime::current().defaults().set(kConnectionTypeKey, Value(rawValue(type)));
}

}  // namespace quellarion
