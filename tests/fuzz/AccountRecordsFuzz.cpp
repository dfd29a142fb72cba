// The account records read what the server and the stores hand them: any bytes
// must decode to a record or to nothing, never crash, and a record that decodes
// must come back unchanged from its own stored form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/QuellarionUser.h"
#include "account/RobotServerModel.h"
#include "foundation/QuellarionResponse.h"
#include "platform/DefaultsStore.h"
#include "platform/PropertyList.h"

using namespace quellarion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The stored robot details: a second trip through the stored form changes nothing.
    if (auto first = RobotServerModel::decode(text)) {
        auto second = RobotServerModel::decode(first->encode());
        auto third = second ? RobotServerModel::decode(second->encode()) : nullptr;
        if (!second || !third || !(*second == *third)) {
            std::abort();
        }
        (void)first->toDict();
    }

    // A REST reply: the envelope and the records built from its "Data".
    if (auto reply = platform::decodeStoredValue(text)) {
        std::optional<ValueMap> dict;
        if (const ValueMap* map = reply->map()) {
            dict = *map;
        }
        QuellarionServerResponse<ValueMap> envelope(dict);
        if (envelope.data) {
            QuellarionUser user(envelope.data);
            RobotServerModel model(*envelope.data);
            (void)user.toDict();
            (void)model.toDict();
            if (QuellarionUser::decode(Value(user.encode())) != user) {
                std::abort();
            }
        }
    }

    // The persisted user record.
    platform::Bytes bytes(data, data + size);
    if (auto coded = platform::readPropertyList(bytes)) {
        if (auto user = QuellarionUser::decode(*coded)) {
            auto again = platform::writeBinaryPropertyList(Value(user->encode()));
            if (!again) {
                return 0;  // a text that a property list cannot hold
            }
            auto read = platform::readPropertyList(*again);
            if (!read || QuellarionUser::decode(*read) != user) {
                std::abort();
            }
        }
    }
    return 0;
}
