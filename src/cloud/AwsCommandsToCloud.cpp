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
    std::string text = writeJson(Value(std::move(message)), 2).value_or("");
    // Written with every "/" plain, as the upload's reader expects.
    for (std::size_t at = text.find("\\/"); at != std::string::npos; at = text.find("\\/", at)) {
        text.replace(at, 2, "/");
        ++at;
    }
    return text;
}

}  // namespace quellarion
