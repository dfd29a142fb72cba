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
/// Before QuellarionApp::configure() a call that goes to the server stops the
/// process ("Quellarion SDK is not configure properly please run
/// 'QuellarionApp.configure()' in AppDelegate"), on the kit's queue, once the
/// call has passed its own checks (network, form values): configure first.
/// logout() and isLoggedIn() may be called at any time.
///
/// Status codes of the server flows:
///   "1"     Success.
///   "-90"   invalidArgsForCommand: a form value is longer than 8 KiB or cannot
///           be percent-encoded (nothing is sent).
///   "-100"  NoInternetConnection: the host device is offline (nothing is sent).
///   "-1000" the request failed on its way: no connection, a refused or
///           unverifiable TLS certificate, the time-out, an HTTP status other
///           than 200 (a 401 first renews the token, see "-101"), or a reply
///           that is not JSON. The description is the
///           transport's own text wrapped as Optional(...), for example
///           "Optional(Couldn't connect to server: Failed to connect to
///           127.0.0.1 port 8443 ...)" or "Optional(SSL peer certificate or SSH
///           remote key was not OK: ...)", or "nil" when there is none.
///   "-99"   unknownStatus: the reply carries no status the kit knows.
///   the server's own status when it refuses, for example "-9"
///           UserNameOfPasswordAreIncorrect or "-7" EmailAlreadyExists.
///   "-101"  generalError: a sign-in reply without user data, a token renewal
///           that failed ("recover fail - token expiered"), or a kit that is
///           shut down.
///
/// The user dictionary of a sign-in (registerUser(), login(), connectWith...())
/// carries the server's names for the fields, each key present whatever the
/// server sent ("accessKey" only for a partner account):
///   "email", "firstName", "lastName"  text
///   "robotName"      text: the name of the user's robot
///   "robotSN"        text: the serial number of the user's robot
///   "phone"          text
///   "mob_token"      text: the mobile token
///   "token"          text: the access token of the user's calls
///   "refresh_token"  text: the token that renews it
///   "accessKey"      text: only for a partner account (connectWithOrvelan())
///   "Language"       text: the user's language
///   "isReg"          bool
///   "location"       text
/// in this order; a value the server did not send (or sent with another type)
/// is the empty text, false for "isReg". The kit leaves none of the three tokens out: they are the
/// signed-in user's credentials, for the host only, so keep them out of logs.
/// The account's newsletter and terms flags, its id and security stamp and the
/// app key are not in the dictionary. The controller's delegate hears the same
/// dictionary without "token", "refresh_token", "mob_token" and "accessKey"
/// (QuellarionRobotControllerProtocol::userDetailsDidChange()).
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
