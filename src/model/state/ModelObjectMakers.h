#pragma once

namespace quellarion {

class AWSObjectRegistry;

// Gives the shadow keys "robotError", "pwsError", "versions" and "featureEn"
// their classes in registry.
void registerErrorVersionAndFeatureMakers(AWSObjectRegistry& registry);

}  // namespace quellarion
