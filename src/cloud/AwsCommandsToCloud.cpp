/*
 * Turns a SystemData upload into the indented JSON text of a "pwsResponse" message. The command
 * and topic are checked first, then the object's class and the optional values, and a miss at
 * either stage gives empty text, which the publisher answers as an empty document. The finished
 * message is serialized and then copied with its slashes unescaped.
 */
#include "cloud/AwsCommandsToCloud.h"

#include "foundation/vocabulary/JsonValue.h"
#include "model/state/SystemData.h"

namespace quellarion {

std::string AwsCommandsToCloud::createStringJson(const ApplicationCommand& appCommand, std::uint8_t,
                                                 TopicType topicType,
                                                 const AwsDocumentParams& params,
                                                 const CloudRequestContext& context) const {
    if (appCommand.kind() != ApplicationCommand::Case::uploadSystemData ||
        topicType != TopicType::dynamicTopic) {
        return {};
    }
    const auto* data = dynamic_cast<const SystemData*>(params.get());
    // These tests must stay ahead of the message: the four optional values are dereferenced below
    // without another check.
    if (!data || !data->content || !data->rTurnOnCount || !context.motorUnit ||
        !context.serialNumber) {
        return {};
    }
    ValueList content;
    for (const auto& line : *data->content) {
        content.push_back(Value(line));
    }
    ValueMap message;
    message.set("type", Value("pwsResponse"));
    message.set("description", Value("systemData"));
    message.set("musn", Value(*context.motorUnit));
    message.set("robotSerial", Value(*context.serialNumber));
    message.set("rTurnOnCount", Value(*data->rTurnOnCount));
    message.set("saveData", Value(true));
    message.set("content", Value(std::move(content)));
    const std::string text = writeJson(Value(std::move(message)), 2).value_or("");
    // Written with every "/" plain, as the upload's reader expects. Copied in
    // one pass (an in-place replace makes GCC 12 at -O3 report a false overlap).
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Skips the backslash of an escaped slash and copies the slash itself, so a\/b becomes
        // a/b. The bound test keeps the look-ahead inside the text.
        if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '/') {
            ++at;
        }
        plain += text[at];
    }
    return plain;
}

}  // namespace quellarion
