#pragma once

#include <functional>
#include <string>

#include "quellarion/QuellarionExport.h"
#include "quellarion/StatusDictionary.h"
#include "quellarion/Value.h"

namespace quellarion {

/// The user account: registration, the sign-in flows, password recovery, the
/// e-mail check and sign-out. Every operation is class-level.
///
/// No call blocks. Each completion runs on the kit's main queue, exactly once,
/// never inside the caller's own call. A call still on its way at
/// QuellarionRuntime::shutdown() completes before that returns, with generalError
/// ("-101" to "StatusCode: -101 - Quellarion SDK is shut down"). After it there
/// is no main queue: a call then completes at once, on the calling thread, with
/// the same status.
///
/// A status dictionary holds one entry, from the status code as text to its
/// description ("1" to "StatusCode: 1 - Success"). The user dictionary is the
/// signed-in user's host dictionary, or Null when there is none.
///
/// Status codes of the server flows: "1" Success; "-90" invalidArgsForCommand
/// when a form value is longer than 8 KiB or cannot be percent-encoded (nothing
/// is sent); NoInternetConnection when the host device is offline;
/// serverNotResponding, or the server's own status (for example
/// UserNameOfPasswordAreIncorrect, EmailAlreadyExists), when the server refuses;
/// generalError "-101" with a description for a network error, a reply that
/// cannot be read, a sign-in reply without user data, or a kit that is shut down.
///
/// Keys of the user dictionary: "email", "firstName", "lastName", "newsLetter", "sernum",
/// "robotName", "language", "phone", "terms", "id", "securityStemp", "isReg",
/// "isCurrLowerThenX", "location", "mobToken", "token", "refreshToken",
/// "appKey", and "accessKey" for a partner account. The tokens are the
/// signed-in user's credentials: keep them out of logs.
class QUELLARION_EXPORT QuellarionLoginManager {
  public:
    /// (status dictionary, the user dictionary on success or Null).
    using AccountCompletion =
        std::function<void(const StatusDictionary& status, const Value& user)>;
    /// (status dictionary).
    using EmailCheckCompletion = std::function<void(const StatusDictionary& status)>;

    QuellarionLoginManager() = default;

    /// Registers a new account and signs it in: the user is stored (on the
    /// keyring or the kit's private file) and stays signed in across runs.
    static void registerUser(const std::string& firstName, const std::string& lastName,
                             const std::string& email, const std::string& password, bool newsletter,
                             const std::string& language, AccountCompletion completion);
    /// Signs in with a partner account.
    static void connectWithOrvelan(const std::string& email, const std::string& sessionToken,
                                   const std::string& accessKey, const std::string& secretKey,
                                   AccountCompletion completion);
    /// Signs in with e-mail and password; the user is stored as by registerUser().
    static void login(const std::string& email, const std::string& password,
                      AccountCompletion completion);
    /// Signs in with a social account's token (provider names the service).
    static void connectWithSocial(const std::string& email, const std::string& provider,
                                  const std::string& firstName, const std::string& lastName,
                                  const std::string& token, AccountCompletion completion);
    /// Signs in with a platform identity token.
    static void connectWithApple(const std::string& email, const std::string& userName,
                                 const std::string& firstName, const std::string& lastName,
                                 const std::string& identityToken, AccountCompletion completion);
    /// Success carries the reply's data as the second argument (Null when none).
    static void forgotPassword(const std::string& email, AccountCompletion completion);
    /// "-7" when the address is registered already, "1" when it is free.
    static void isEmailExists(const std::string& email, EmailCheckCompletion completion);

    /// Signs the user out locally: forgets the stored user and the selected robot.
    /// True when no user is signed in afterwards.
    static bool logout();
    /// True when a user is stored and its token is not empty.
    static bool isLoggedIn();
};

}  // namespace quellarion
