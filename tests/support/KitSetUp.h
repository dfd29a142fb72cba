#pragma once

// The steps most kit tests start with: the host's configuration and a
// signed-in user.

#include <string>

#include "account/LoginManagerInternal.h"
#include "account/QuellarionApiManager.h"
#include "account/QuellarionUser.h"
#include "foundation/AppConfiguration.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion::testing {

// Makes `dir` the bundle of `rt` with the host's property list (test
// environment, app key "app-key-1"), points the test environment's REST host at
// `restHost` and configures the kit without its start-up calls.
inline void configureKitFor(ScopedRuntime& rt, const TempDir& dir, const std::string& restHost) {
    rt.bundle().bundleDirectory = dir.path();
    dir.write("QuellarionSDK-Info.plist",
              R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
              "<key>AppKey</key><string>app-key-1</string>"
              "<key>Environment</key><string>test</string></dict></plist>");
    app::setConfigureHooks({});
    app::setRestHost(AppConfigurationEnv::test, restHost);
    app::configure();
}

// Stores a signed-in user with these tokens, as a finished sign-in leaves it:
// the session's token renewal counts as done, so the next HTTP 200 starts
// none. (Without that, the first reply would renew the token while other calls
// are on their way with the old one, and those would be refused and sent again
// or not, by how fast the server answers.)
inline void signInUser(const std::string& email, const std::string& token,
                       const std::string& refreshToken = {}) {
    QuellarionUser user;
    user.email = email;
    user.token = token;
    user.refreshToken = refreshToken;
    detail::LoginManagerInternal::setQuellarionUser(user);
    QuellarionApiManager::setDidTryRefreshTokenInSession(true);
}

}  // namespace quellarion::testing
