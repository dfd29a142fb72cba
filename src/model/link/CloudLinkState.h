#pragma once

#include <memory>

namespace quellarion {

namespace platform {
class Runtime;
}

class WeeklyModel;

// What the model reads of the cloud link's own state. The cloud link installs
// its implementation in the runtime; until then the default one answers nothing.
class CloudLinkState {
  public:
    // The layer of a new runtime: the state that answers nothing.
    static std::shared_ptr<CloudLinkState> makeDefault(platform::Runtime& rt);
    // The state of the runtime in force.
    static std::shared_ptr<CloudLinkState> current();

    virtual ~CloudLinkState() = default;

    // The cloud link's last weekly timer: the one of the last weekly section it
    // received, or the merged copy it last sent for a single day. Read, never
    // changed, by the readers; nullptr until either has happened.
    virtual std::shared_ptr<const WeeklyModel> tempWeeklyModel() const = 0;
};

class NullCloudLinkState final : public CloudLinkState {
  public:
    std::shared_ptr<const WeeklyModel> tempWeeklyModel() const override { return nullptr; }
};

}  // namespace quellarion
