#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cloud/AwsAPI.h"
#include "cloud/CloudRequestContext.h"
#include "model/state/AWSObjectBase.h"
#include "protocol/commands/ApplicationCommand.h"

namespace quellarion {

// What the object creator hands a builder: the state object of the command,
// or null when none could be made.
using AwsDocumentParams = std::shared_ptr<AWSObjectBase>;

// One document builder of the cloud link: the JSON text of a command, or the
// empty text when none can be built.
class AwsProfileFactoryProtocol {
  public:
    virtual ~AwsProfileFactoryProtocol() = default;
    // `command` is the command's byte (unused by the builders, kept for the
    // shape of the call); `context` names the robot in request messages.
    virtual std::string createStringJson(const ApplicationCommand& appCommand, std::uint8_t command,
                                         TopicType topicType, const AwsDocumentParams& params,
                                         const CloudRequestContext& context) const = 0;
    virtual std::string getProfileName() const = 0;
};

namespace detail::cloud {

// {"state":{"desired":{key: object}}} (or "reported"), compact.
std::string shadowDocument(const std::string& key, const AWSObjectBase& object,
                           bool reported = false);
std::string shadowDocument(const std::string& key, ValueMap object, bool reported = false);
// {"state":{"desired":{}}}, the empty shadow request.
std::string emptyShadowDocument();
// The seven-member request of the dynamic topic ("pwsRequest"), compact;
// empty without the robot's motor unit and serial number.
std::string requestMessage(const std::string& description, const AWSObjectBase& object,
                           const CloudRequestContext& context);

// The builders' view of the params: the object as a T, null when it is absent
// or of another class; the documents below are empty then.
template <class T>
const T* paramsAs(const AwsDocumentParams& params) {
    return dynamic_cast<const T*>(params.get());
}
template <class T>
std::string shadowOf(const AwsDocumentParams& params, const std::string& key,
                     bool reported = false) {
    const T* object = paramsAs<T>(params);
    return object ? shadowDocument(key, *object, reported) : std::string();
}
template <class T>
std::string requestOf(const AwsDocumentParams& params, const std::string& description,
                      const CloudRequestContext& context) {
    const T* object = paramsAs<T>(params);
    return object ? requestMessage(description, *object, context) : std::string();
}

}  // namespace detail::cloud

}  // namespace quellarion
