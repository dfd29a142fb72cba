/*
 * Builds the two JSON shapes that the profile builders share: a shadow document nested as state,
 * section and key, and a flat request message naming the robot. Both are assembled as value maps
 * and written by one helper, and empty text stands for no document.
 */
#include "cloud/AwsProfileFactoryProtocol.h"

#include "foundation/vocabulary/JsonValue.h"

namespace quellarion::detail::cloud {

namespace {

// A failed write becomes empty text, which the publisher answers as an empty document instead of
// sending.
std::string compact(const ValueMap& document) {
    return writeJson(Value(document)).value_or("");
}

}  // namespace

std::string shadowDocument(const std::string& key, const AWSObjectBase& object, bool reported) {
    return shadowDocument(key, object.toDict(), reported);
}

std::string shadowDocument(const std::string& key, ValueMap object, bool reported) {
    ValueMap section;
    section.set(key, Value(std::move(object)));
    ValueMap state;
    state.set(reported ? "reported" : "desired", Value(std::move(section)));
    ValueMap document;
    document.set("state", Value(std::move(state)));
    return compact(document);
}

std::string emptyShadowDocument() {
    return R"({"state":{"desired":{}}})";
}

std::string requestMessage(const std::string& description, const AWSObjectBase& object,
                           const CloudRequestContext& context) {
    // Must precede the dereferences below; a request without both names is not built at all.
    if (!context.motorUnit || !context.serialNumber) {
        return {};
    }
    ValueMap message;
    message.set("type", Value("pwsRequest"));
    message.set("description", Value(description));
    message.set("musn", Value(*context.motorUnit));
    message.set("robotSerial", Value(*context.serialNumber));
    // An unknown turn-on count is sent as 0 and does not stop the request, unlike a missing name.
    message.set("rTurnOnCount", Value(context.turnOnCount.value_or(0)));
    message.set("saveData", Value(false));
    message.set("content", Value(object.toDict()));
    return compact(message);
}

}  // namespace quellarion::detail::cloud
