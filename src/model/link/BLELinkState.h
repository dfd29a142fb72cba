#pragma once

#include <memory>
#include <optional>

#include "model/features/QuickModeFeatureModel.h"
#include "model/holders/DelayModel.h"
#include "model/holders/LedModel.h"

namespace quellarion {

namespace platform {
class Runtime;
}

class WeeklyModel;

// What the answers of the power supply read of the Bluetooth link's own state:
// the model of the last lights, single-day weekly, delay and quick-mode command
// whose send succeeded, kept until its acknowledgement arrives. Each is
// replaced whole by the link, never changed in place. The Bluetooth link
// installs its implementation in the runtime; until then the default one holds
// nothing and forgets nothing.
class BLELinkState {
  public:
    // The layer of a new runtime: the state that holds nothing.
    static std::shared_ptr<BLELinkState> makeDefault(platform::Runtime& rt);
    // The state of the runtime in force.
    static std::shared_ptr<BLELinkState> current();

    virtual ~BLELinkState() = default;

    // The lights acknowledgement reads and clears it.
    virtual std::optional<LedModel> takeTempLedModel() = 0;
    // The weekly acknowledgement reads and clears it.
    virtual std::shared_ptr<WeeklyModel> takeTempWeeklyModel() = 0;
    // The delay acknowledgement reads and clears it.
    virtual std::optional<DelayModel> takeTempDelayModel() = 0;
    // The quick-mode acknowledgement reads it and leaves it.
    virtual std::optional<QuickModeFeatureModel> tempQuickModesModel() const = 0;
};

class NullBLELinkState final : public BLELinkState {
  public:
    std::optional<LedModel> takeTempLedModel() override { return std::nullopt; }
    std::shared_ptr<WeeklyModel> takeTempWeeklyModel() override { return nullptr; }
    std::optional<DelayModel> takeTempDelayModel() override { return std::nullopt; }
    std::optional<QuickModeFeatureModel> tempQuickModesModel() const override {
        return std::nullopt;
    }
};

}  // namespace quellarion
