#pragma once

#include <string>

#include "platform/AwsSigV4.h"

namespace quellarion {

// The region and credentials of one cloud session (no endpoint), shared with
// the cleaning-history reader. Made once per session and shared by reference:
// two configurations are the same session's exactly when they are the same
// object. Holds secrets: never logged.
struct AwsServiceConfiguration {
    std::string region;
    platform::AwsCredentials credentials;
};

}  // namespace quellarion
