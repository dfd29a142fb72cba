#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/session/CommandArgument.h"
#include "model/state/AWSObjectBase.h"

namespace quellarion {

// One system-data record as a field list with the turn-on count it belongs to
// ("systemData" on the dynamic topic): received, and sent as the body of the
// record upload.
class SystemData : public AWSObjectBase {
  public:
    SystemData() = default;

    // "content" only when it is a list of texts; "rTurnOnCount" only when it is
    // a whole number.
    static std::shared_ptr<SystemData> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<SystemData> fromArray(const ValueList& array);
    // The upload body from [field list, turn-on count]: the first element a list
    // of texts, the second an integer of at least 0. Anything else (no list, a
    // short list, other types, a negative count) gives nothing.
    static std::shared_ptr<SystemData> toObject(const std::optional<CommandArguments>& from);

    ValueMap toDict() const override;

    std::optional<std::vector<std::string>> content;
    std::optional<std::int64_t> rTurnOnCount;

  protected:
    void readDictionary(const ValueMap& dictionary) override;
};

}  // namespace quellarion
