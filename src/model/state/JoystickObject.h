#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/session/CommandArgument.h"
#include "model/state/AWSObjectBase.h"

namespace quellarion {

// One manual-drive step, sent on the dynamic topic.
class JoystickObject : public AWSObjectBase {
  public:
    JoystickObject() = default;

    static std::shared_ptr<JoystickObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<JoystickObject> fromArray(const ValueList& array);
    // From [JoystickDirection, SpeedLevel]: the direction's text and the speed
    // in percent (100, 75, 50, 25, 0). No list, a short list or elements of
    // other types give nothing.
    static std::shared_ptr<JoystickObject> toObject(const std::optional<CommandArguments>& from);

    ValueMap toDict() const override;

    std::optional<std::string> direction;
    std::optional<NumberValue> speed;

  protected:
    void readDictionary(const ValueMap& dictionary) override;
};

}  // namespace quellarion
