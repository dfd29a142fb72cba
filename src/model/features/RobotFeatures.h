#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/JSONAble.h"
#include "model/features/Feature.h"
#include "model/holders/CleaningModeModel.h"
#include "quellarion/Value.h"

namespace quellarion {

// The features the server reports for one robot: the top-level features meant
// for this kind of robot (smart or not), each with its sub-features. Commands,
// host dictionaries and history are gated on it.
//
// toDict() is the cache form, stored by the controller under kDefaultsKey and
// read back by the constructor; toHostAppDict() is what the host sees.
class RobotFeatures final : public QelSerializeable {
  public:
    static constexpr const char* kDefaultsKey = "kRobotFeatures";

    // Reads the server's form or the cache form: keeps the top-level features
    // with a known id that are meant for this kind of robot, drops a cleaning-mode
    // feature whose sub-feature list is empty, and completes the weekly
    // quick-mode sub-features of the PWS feature.
    RobotFeatures(const ValueMap& dict, std::string robotSN);

    // The cached features of serial number sn; a cache of another robot (or one
    // without a serial number) is removed from the defaults store.
    static std::shared_ptr<RobotFeatures> getFeaturesFromLocal(const std::string& sn);

    // The first feature of the type, in list order.
    std::shared_ptr<Feature> getFeature(FeatureType feature) const;
    // The sub-feature list (possibly absent) of that feature; nothing without the feature.
    std::optional<FeatureList> getSubFeatures(FeatureType feature) const;
    // The first sub-feature of that feature with the given type.
    std::shared_ptr<Feature> getSubFeature(FeatureType feature, SubFeatureType subFeature) const;

    // The cleaning modes the robot offers, in order, duplicates kept; nothing
    // without a cleaning-mode feature with a sub-feature list. A cleaning-mode
    // feature whose sub-feature list is empty is removed from the tree.
    std::optional<std::vector<CleaningModeModel>> getCleaningModesArray();

    // Adds the missing ones of the three weekly quick-mode sub-features of the
    // PWS feature, each once, as copies of one that is present.
    void setQuickModesWeeklyIfNeeded();

    ValueMap toDict() const override;
    ValueMap toHostAppDict() const;

    bool operator==(const RobotFeatures& other) const;

    std::optional<bool> isSmart;
    std::optional<std::string> PACKAGE_PN;
    std::optional<FeatureList> features;
    std::optional<std::string> robotSN;

  private:
    template <class FeatureDict>
    ValueMap dictWith(FeatureDict featureDict) const;
    // The mode of features meant for the other kind of robot.
    FeatureMode otherRobotMode() const;
    void removeEmptyCleaningModeFeature();
};

}  // namespace quellarion
