#pragma once

namespace quellarion {

// The REST client of the kit.
class QuellarionApiManager {
  public:
    // Refreshes the signed-in user's token once per run of the kit.
    static void refreshTokenIfNeeded();
    // True once refreshTokenIfNeeded() has run in this runtime.
    static bool didTryRefreshToken();
};

}  // namespace quellarion
