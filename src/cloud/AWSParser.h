#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "cloud/AwsAPI.h"
#include "cloud/ParseObjProtocol.h"

namespace quellarion {

// Turns one received cloud text into state objects and hands each to the
// delegate, synchronously, in document order.
//
// Shadow replies (staticTopic): every member of "state"."reported" whose key
// names a class and whose value is an object or a list builds one object;
// other members are skipped. completion(false) when the text is not JSON or
// has no "reported" object; completion(true) otherwise, also when nothing was
// recognised.
//
// Dynamic-topic messages: "type" must be "pwsResponse" or "iotResponse" and
// "description" present, else completion(false); a temperature is read only
// from an "iotResponse" (a "pwsResponse" temperature gives false); a known
// description without a class, or an unknown one, gives completion(true) and
// no object.
//
// The completion (when given) runs once, before parse() returns. Never fails
// otherwise; objects are still built when the delegate is gone.
class AWSParser {
  public:
    using Completion = std::function<void(bool)>;

    void parse(std::string_view json, TopicType type, const Completion& completion) const;

    std::weak_ptr<ParseObjProtocol> deleagate;

  private:
    bool parseStatic(std::string_view json) const;
    bool parseDynamic(std::string_view json) const;
    void deliver(const CloudStateObject& object) const;
};

}  // namespace quellarion
