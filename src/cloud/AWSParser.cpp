/*
 * Turns a received cloud text into state objects by way of an envelope, a check of the topic name
 * and the shared registry. parse() picks the static or dynamic path, each of which delivers its
 * objects while it runs, so the delegate has seen them before the completion gets its result. The
 * flag tells whether the envelope was acceptable, not whether an object was made.
 */
#include "cloud/AWSParser.h"

#include "cloud/CloudObjectRegistry.h"
#include "cloud/DynamicBaseAWSObject.h"
#include "cloud/StaticTopicAWSObject.h"

namespace quellarion {

void AWSParser::parse(std::string_view json, TopicType type, const Completion& completion) const {
    const bool ok = type == TopicType::staticTopic ? parseStatic(json) : parseDynamic(json);
    if (completion) {
        completion(ok);
    }
}

bool AWSParser::parseStatic(std::string_view json) const {
    const auto envelope = StaticTopicAWSObject::fromStringJson(json);
    if (!envelope.state || !envelope.state->reported || !envelope.state->reported->map()) {
        return false;
    }
    auto registry = CloudObjectRegistry::shared();
    for (const auto& [key, value] : *envelope.state->reported->map()) {
        // Plain values are passed over before the key is looked up, so a known key such as "wifi"
        // holding a number builds nothing.
        if (!value.map() && !value.list()) {
            continue;
        }
        if (!AwsAPI::staticTopicFromRawValue(key)) {
            continue;
        }
        // A null object skips this key only; the loop goes on and the result stays true.
        if (auto object = registry->makeObject(AWSTopicTable::staticTopic, key, value)) {
            deliver(*object);
        }
    }
    return true;
}

bool AWSParser::parseDynamic(std::string_view json) const {
    const auto envelope = DynamicBaseAWSObject::fromStringJson(json);
    if (!envelope.type || (*envelope.type != "pwsResponse" && *envelope.type != "iotResponse")) {
        return false;
    }
    if (!envelope.description || !envelope.content) {
        return false;
    }
    // Has to come before the lookup below, which knows "temperature" and would let this reply
    // through to the registry.
    if (*envelope.type == "pwsResponse" && *envelope.description == "temperature") {
        return false;
    }
    if (!AwsAPI::dynamicTopicFromRawValue(*envelope.description)) {
        return true;
    }
    auto registry = CloudObjectRegistry::shared();
    if (auto object = registry->makeObject(AWSTopicTable::dynamicTopic, *envelope.description,
                                           Value(*envelope.content))) {
        deliver(*object);
    }
    return true;
}

void AWSParser::deliver(const CloudStateObject& object) const {
    // Locking holds the delegate alive for the length of the call.
    if (auto delegate = deleagate.lock()) {
        delegate->parseObject(object);
    }
}

}  // namespace quellarion
