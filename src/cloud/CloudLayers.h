#pragma once

namespace quellarion {

namespace platform {
class Runtime;
}

// Installs the cloud manager (QuellarionAWSManager) of `rt` as its cloud
// transport and its history configuration. Run by the kit's wiring when a
// runtime is built.
void installCloudLayers(platform::Runtime& rt);

}  // namespace quellarion
