#pragma once

#include <functional>
#include <string>

#include "quellarion/QuellarionExport.h"
#include "quellarion/StatusDictionary.h"
#include "quellarion/Value.h"

namespace quellarion {

// The user account: registration, the sign-in flows, password recovery, the
// e-mail check and sign-out. Every operation is class-level.
//
// No call blocks. Each completion runs on the kit's main queue, exactly once,
// never inside the caller's own call. After QuellarionRuntime::shutdown() there
// is no main queue: a call then completes at once, on the calling thread, with
// generalError ("-101" to "StatusCode: -101 - Quellarion SDK is shut down").
//
// A status dictionary holds one entry, from the status code as text to its
// description ("1" to "StatusCode: 1 - Success"). The user dictionary is the
// signed-in user's host dictionary, or Null when there is none.
class QUELLARION_EXPORT QuellarionLoginManager {
  public:
    using AccountCompletion =
        std::function<void(const StatusDictionary& status, const Value& user)>;
    using EmailCheckCompletion = std::function<void(const StatusDictionary& status)>;

    QuellarionLoginManager() = default;

    static void registerUser(const std::string& firstName, const std::string& lastName,
                             const std::string& email, const std::string& password, bool newsletter,
                             const std::string& language, AccountCompletion completion);
    // Signs in with a partner account.
    static void connectWithOrvelan(const std::string& email, const std::string& sessionToken,
                                   const std::string& accessKey, const std::string& secretKey,
                                   AccountCompletion completion);
    static void login(const std::string& email, const std::string& password,
                      AccountCompletion completion);
    static void connectWithSocial(const std::string& email, const std::string& provider,
                                  const std::string& firstName, const std::string& lastName,
                                  const std::string& token, AccountCompletion completion);
    static void connectWithApple(const std::string& email, const std::string& userName,
                                 const std::string& firstName, const std::string& lastName,
                                 const std::string& identityToken, AccountCompletion completion);
    // Success carries the reply's data as the second argument (Null when none).
    static void forgotPassword(const std::string& email, AccountCompletion completion);
    // "-7" when the address is registered already, "1" when it is free.
    static void isEmailExists(const std::string& email, EmailCheckCompletion completion);

    // Signs the user out locally: forgets the stored user and the selected robot.
    // True when no user is signed in afterwards.
    static bool logout();
    // True when a user is stored and its token is not empty.
    static bool isLoggedIn();
};

}  // namespace quellarion
