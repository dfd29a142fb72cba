/*
 * Runs an HTTP or HTTPS server on the loopback address that imitates an account and robot service
 * for tests. A request is first recorded with its form and query fields, then answered either by
 * the oldest script queued for its path or by a handler from the route table, which reads and
 * changes the in-memory accounts and robots. Requests run on the HTTP library's worker threads
 * while tests call the public methods from their own, so one mutex guards the shared tables,
 * scripts and recordings. One condition variable wakes held or delayed replies, tests waiting for
 * requests, and handlers that must give up because the server stops. Call start() before sending
 * requests; stop(), also run by the destructor, ends the waits before it joins the listening
 * thread.
 */
#include "server/MakerServerSimulator.h"

#include "server/TestCertificates.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace quellarion::sim {

using json = nlohmann::json;

namespace {

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, so bytes above 0x7F must pass
    // through unsigned char first.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // -1 marks a character that is no hexadecimal digit; formDecode() tests for it before it does
    // arithmetic with the result.
    return -1;
}

// Form decoding: "%XX" is the byte XX, "+" a space; a broken escape stays as sent.
std::string formDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                   hexDigit(text[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, the character '+'. It is appended directly and the
            // loop skips past it, so an escaped plus is not turned into a space.
            out.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Splits form or query text into name and value pairs, in order and with repeated names kept.
// "a=1&b" gives (a, 1) and (b, empty), and a trailing '&' adds a pair with an empty name. The text
// is cut at '&' and '=' before decoding, so an escaped "%26" or "%3D" inside a value does not
// split it.
RecordedRequest::Fields parseFields(const std::string& text) {
    RecordedRequest::Fields fields;
    if (text.empty()) {
        return fields;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t amp = text.find('&', start);
        const std::string pair =
            text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        // The first '=' is the separator and later ones belong to the value, so unescaped base64
        // padding such as "Sernum=AbC=" survives.
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos) {
            fields.emplace_back(formDecode(pair), "");
        } else {
            fields.emplace_back(formDecode(pair.substr(0, eq)), formDecode(pair.substr(eq + 1)));
        }
        if (amp == std::string::npos) {
            break;
        }
        start = amp + 1;
    }
    return fields;
}

// The first match wins when a name is repeated. An absent name gives nullopt, which callers can
// tell from a name sent with an empty value.
std::optional<std::string> find(const RecordedRequest::Fields& fields, const std::string& name,
                                bool ignoreCase) {
    for (const auto& [k, v] : fields) {
        if (ignoreCase ? lower(k) == lower(name) : k == name) {
            return v;
        }
    }
    return std::nullopt;
}

// What a route handler or a script produces, kept apart from the HTTP library's response until
// handle() copies it over at the end.
struct Answer {
    int http = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

// Builds the service's usual JSON wrapper. Refusals made here still go out as HTTP 200, so the
// client has to read Status. Without data the Data key is left out altogether, which differs from
// sending an empty object.
Answer envelope(const std::string& status, const std::string& alert,
                std::optional<json> data = std::nullopt) {
    json j = json::object();
    j["Status"] = status;
    j["Alert"] = alert;
    if (data) {
        j["Data"] = *data;
    }
    return Answer{200, j.dump(), "application/json", {}};
}

Answer success(json data) {
    return envelope("1", "Success", std::move(data));
}

// A refused token is reported by the HTTP status itself, with a body that has no Status or Alert,
// unlike the refusals made by envelope().
Answer unauthorized() {
    return Answer{401,
                  R"({"Message":"Authorization has been denied for this request."})",
                  "application/json",
                  {}};
}

// Copies the account as it stands, so a handler that renews the tokens must call issueTokens()
// first or the client receives a pair that no longer works. The password is not part of the
// answer.
json userData(const SimAccount& a) {
    json d = json::object();
    d["Email"] = a.email;
    d["FirstName"] = a.firstName;
    d["LastName"] = a.lastName;
    d["Newsletter"] = a.newsletter;
    d["Sernum"] = a.sernum;
    d["MyRobotName"] = a.robotName;
    d["Language"] = a.language;
    d["phone"] = a.phone;
    d["terms"] = a.terms;
    d["id"] = a.id;
    d["SecurityStamp"] = a.securityStamp;
    d["isReg"] = a.isReg;
    d["isCurrLowerThenX"] = a.isCurrLowerThenX;
    d["GeoLocation"] = a.location;
    d["mob_token"] = a.mobToken;
    d["token"] = a.token;
    d["refresh_token"] = a.refreshToken;
    d["AppKey"] = a.appKey;
    // The key is omitted when the account has no access key, not sent as null.
    if (a.accessKey) {
        d["accessKey"] = *a.accessKey;
    }
    return d;
}

// SERNUM carries the robot's serial number and eSERNUM its motor unit. The owner's e-mail and the
// features text stay on the server's side.
json robotData(const SimRobot& r) {
    json d = json::object();
    d["SERN"] = r.internalId;
    d["SERNUM"] = r.serialNumber;
    d["eSERNUM"] = r.motorUnit;
    d["DestributorSERNUM"] = r.distributorSerial;
    d["PARTNAME"] = r.partName;
    d["PARTDES"] = r.partDescription;
    d["AppName"] = r.appName;
    d["googlePlay"] = r.googlePlay;
    d["AppStore"] = r.appStore;
    d["RegDate"] = r.registrationDate;
    d["Originalmg"] = r.originalImage;
    d["MediumImg"] = r.mediumImage;
    d["SmallImg"] = r.smallImage;
    d["AppKey"] = r.appKey;
    d["IsRegistered"] = r.isRegistered;
    d["WarrantyRangeValid"] = r.warrantyRangeValid;
    d["MyRobotName"] = r.myRobotName;
    d["isFree"] = r.isFree;
    d["isReg"] = r.isReg;
    d["wr_RemindMeLater"] = r.remindMeLater;
    return d;
}

}  // namespace

// HTTP header names are case-insensitive, so the lookup ignores case. Form and query names below
// are matched exactly: "SERNUM", "Sernum" and "sernum" are three different fields to the routes.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    return find(headers, name, true);
}
std::optional<std::string> RecordedRequest::field(const std::string& name) const {
    return find(form, name, false);
}
std::optional<std::string> RecordedRequest::queryItem(const std::string& name) const {
    return find(query, name, false);
}

// Leaves the body unset, which makes handle() build the JSON wrapper from these parts. A part that
// is nullopt is missing from the answer, so an incomplete wrapper can be scripted too.
ScriptedReply ScriptedReply::withStatus(std::string status, std::optional<std::string> alert,
                                        std::optional<std::string> dataJson) {
    ScriptedReply r;
    r.status = std::move(status);
    r.alert = std::move(alert);
    r.dataJson = std::move(dataJson);
    return r;
}
// Setting a body makes handle() send it as it is, without the JSON wrapper.
ScriptedReply ScriptedReply::http(int code, std::string body) {
    ScriptedReply r;
    r.httpStatus = code;
    r.body = std::move(body);
    r.contentType = "text/plain";
    return r;
}
ScriptedReply ScriptedReply::notJson(std::string body) {
    ScriptedReply r;
    r.body = std::move(body);
    r.contentType = "text/html";
    return r;
}
ScriptedReply ScriptedReply::raw(std::string body, std::string contentType) {
    ScriptedReply r;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}
// The table answers after the delay has passed, so the reply reflects changes made to accounts or
// robots while the request was waiting.
ScriptedReply ScriptedReply::slow(std::chrono::milliseconds delay) {
    ScriptedReply r;
    r.fromTable = true;
    r.delay = delay;
    return r;
}
// The reply waits for release(), for the longest hold time or for the server's stop. Like slow(),
// it then takes its answer from the table.
ScriptedReply ScriptedReply::heldUntilReleased() {
    ScriptedReply r;
    r.fromTable = true;
    r.held = true;
    return r;
}
// Callable on a temporary, so it chains onto the factories above, as in
// heldUntilReleased().after(d). Both waits then apply in turn: the delay starts once the hold has
// ended.
ScriptedReply ScriptedReply::after(std::chrono::milliseconds d) && {
    delay = d;
    return std::move(*this);
}

namespace {

// The server's side of the encrypted serial of the IoT-token request: base64
// of a 16-byte IV followed by AES-128-CBC (PKCS#7) ciphertext under
// MD5(key text + the lower-cased first two characters of the e-mail). Written
// here on OpenSSL directly, independently of the kit's own code.
std::optional<std::string> decryptSerial(const std::string& base64, const std::string& keyText,
                                         const std::string& email) {
    // Padded base64 comes in groups of four characters, so any other length is refused before
    // decoding.
    if (base64.empty() || base64.size() % 4 != 0) {
        return std::nullopt;
    }
    // Four characters decode to three bytes, and one spare byte is added: 44 characters need 33
    // bytes, so 34 are reserved.
    std::vector<unsigned char> raw(base64.size() / 4 * 3 + 1);
    const int decoded =
        EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                        static_cast<int>(base64.size()));
    if (decoded < 0) {
        return std::nullopt;
    }
    std::size_t size = static_cast<std::size_t>(decoded);
    // With 44 characters ending in one '=', the decoder reports 33 bytes and the loop brings that
    // down to the real 32.
    for (auto it = base64.rbegin(); it != base64.rend() && *it == '='; ++it) {
        --size;  // EVP_DecodeBlock counts the padding as zero bytes
    }
    // The smallest valid input is 32 bytes: the IV and one cipher block, since PKCS#7 adds padding
    // even to an empty text.
    if (size < 32 || size % 16 != 0) {
        return std::nullopt;
    }
    std::string salt;
    for (std::size_t i = 0, taken = 0; i < email.size() && taken < 2; ++taken) {
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(email[i]);
        // The lead byte tells the length of the UTF-8 sequence: from 0xF0 four bytes, from 0xE0
        // three, from 0xC0 two, otherwise one.
        n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        std::string ch = email.substr(i, n);
        // Only single-byte characters are lower-cased; std::tolower works on one byte and could
        // damage a longer sequence.
        if (n == 1) {
            ch[0] = static_cast<char>(std::tolower(c));
        }
        salt += ch;
        i += n;
    }
    // With the initial key text "QS" and an address starting "De", the hashed text is "QSde". MD5
    // yields 16 bytes, exactly the key length of AES-128.
    const std::string keyInput = keyText + salt;
    unsigned char key[EVP_MAX_MD_SIZE];
    unsigned int keyLength = 0;
    EVP_Digest(keyInput.data(), keyInput.size(), key, &keyLength, EVP_md5(), nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The buffer is as long as the IV and ciphertext together, one block more than the ciphertext,
    // which covers the extra block EVP_DecryptUpdate may ask for.
    std::vector<unsigned char> plain(size);
    int n1 = 0, n2 = 0;
    // The steps stop at the first failure, including a context that could not be allocated. The
    // last step checks the padding, which is where a wrong key usually shows. A wrong key can
    // still end in valid padding by chance; the resulting text then has to pass the caller's robot
    // lookup.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, raw.data()) == 1 &&
        EVP_DecryptUpdate(ctx, plain.data(), &n1, raw.data() + 16, static_cast<int>(size - 16)) ==
            1 &&
        EVP_DecryptFinal_ex(ctx, plain.data() + n1, &n2) == 1;
    // Freed before the result is tested, so success and failure both release the context; a null
    // context is accepted here.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        return std::nullopt;
    }
    // The text ends where the padding was removed, so its length comes from the two counts and not
    // from the buffer size.
    return std::string(reinterpret_cast<const char*>(plain.data()),
                       static_cast<std::size_t>(n1 + n2));
}

}  // namespace

// The state behind the public class. The mutex guards the accounts, robots, scripts, recordings,
// keys, counters and the stop flag. The options, server, thread and port are set up by the thread
// that creates and starts the simulator, and the routes do not change after construction.
struct MakerServerSimulator::Impl {
    Options options;
    std::string caFile;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // 0 until a bind is attempted, -1 when the bind failed, otherwise the port in use.
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    // Set by stop() and not cleared again; from then on scripted requests are answered with 503.
    bool stopping = false;
    // Counts the calls of release(). A request remembers the value at its arrival, and a different
    // value later means it has been released.
    std::uint64_t releaseGeneration = 0;
    // Shared with the callers of heldRequests(), who can read it without the mutex and even after
    // the simulator is gone.
    std::shared_ptr<std::atomic<std::size_t>> held = std::make_shared<std::atomic<std::size_t>>(0);

    std::vector<SimAccount> accounts;
    std::vector<SimRobot> robots;
    // While absent, requests are not checked for an application key.
    std::optional<std::string> appKey;
    std::string iotKeyText = "QS";
    // Serials that decrypted, in order, including those whose request was refused afterwards.
    std::vector<std::string> iotSerials;
    // Used for sign-in tokens and IoT sessions alike, so a number given to one is not given to the
    // other.
    std::uint64_t nextToken = 1;
    std::uint64_t nextId = 1;

    struct Script {
        ScriptedReply reply;
        std::size_t remaining;  // 0: always
    };
    // Scripts queue up per path and the front one serves. One without a limit stays at the front,
    // so scripts added behind it wait until clearScripts() removes them all.
    std::map<std::string, std::deque<Script>> scripts;
    std::vector<RecordedRequest> received;

    using Handler = std::function<Answer(const RecordedRequest&)>;
    // The method is compared with the std::string of the request, so the text is compared and not
    // the pointer.
    struct Route {
        const char* method;
        Handler handler;
    };
    std::map<std::string, Route> routes;

    Impl() { buildRoutes(); }

    // ---- table helpers (mutex held)
    SimAccount* accountByEmail(const std::string& email) {
        // E-mail addresses match without regard to case. The returned pointer points into the
        // vector: it holds only under the mutex and until an account is added.
        for (auto& a : accounts) {
            if (lower(a.email) == lower(email)) {
                return &a;
            }
        }
        return nullptr;
    }
    // Matches the current token of an account. As issueTokens() overwrites the old value, a token
    // from before the last renewal finds nobody and leads to HTTP 401.
    SimAccount* accountByToken(const RecordedRequest& r) {
        auto token = r.header("token");
        if (!token || token->empty()) {
            return nullptr;
        }
        for (auto& a : accounts) {
            if (a.token == *token) {
                return &a;
            }
        }
        return nullptr;
    }
    // Unlike e-mail addresses, serial numbers and motor units are compared exactly, and the first
    // robot that matches is returned.
    SimRobot* robotBy(const std::string& value, bool byMotorUnit) {
        for (auto& r : robots) {
            if ((byMotorUnit ? r.motorUnit : r.serialNumber) == value) {
                return &r;
            }
        }
        return nullptr;
    }
    // Replaces both tokens together, so the previous access token and refresh token stop working
    // at the same moment. The first call gives "sim-token-1" and "sim-refresh-1".
    void issueTokens(SimAccount& a) {
        const std::string n = std::to_string(nextToken++);
        a.token = "sim-token-" + n;
        a.refreshToken = "sim-refresh-" + n;
    }
    // Adds an account or replaces the one with the same e-mail; the caller must hold the mutex.
    // The returned reference points into the vector and becomes invalid when a later account makes
    // it grow.
    SimAccount& addLocked(SimAccount a) {
        // This runs before the search for an existing account, so a replacement that comes without
        // an id gets a new one and does not inherit the old.
        if (a.id.empty()) {
            a.id = "user-" + std::to_string(nextId++);
        }
        // The tokens are kept only as a pair: if either is missing, both are made anew.
        if (a.token.empty() || a.refreshToken.empty()) {
            issueTokens(a);
        }
        if (SimAccount* existing = accountByEmail(a.email)) {
            *existing = std::move(a);
            return *existing;
        }
        accounts.push_back(std::move(a));
        return accounts.back();
    }
    // A sign-in with a social, Apple or partner identity: the account is made on first use.
    SimAccount& findOrCreate(const std::string& email, const std::string& first,
                             const std::string& last) {
        // An existing account is returned unchanged; the names passed in are used only when a new
        // one is made.
        if (SimAccount* a = accountByEmail(email)) {
            return *a;
        }
        SimAccount a;
        a.email = email;
        a.firstName = first;
        a.lastName = last;
        return addLocked(std::move(a));
    }
    // Returns the refusal to send, or nullopt when the user may go on. Callers rely on the null
    // check here before they dereference the robot.
    std::optional<Answer> robotRefused(const SimRobot* robot, const SimAccount& user) {
        if (!robot) {
            return envelope("-6", "Motor Unit Not Exists In Database");
        }
        // A robot without an owner is open to any signed-in user; otherwise the owner's address
        // must match, ignoring case.
        if (!robot->ownerEmail.empty() && lower(robot->ownerEmail) != lower(user.email)) {
            return envelope("-5", "Robot Not Authorized");
        }
        return std::nullopt;
    }

    // An absent field reads the same as an empty one. Handlers that must tell them apart call
    // r.field() directly, as the user update does.
    std::string field(const RecordedRequest& r, const char* name) {
        return r.field(name).value_or("");
    }

    // Fills the route table once, from the constructor. The handlers run inside tableAnswer() with
    // the mutex already held, so they must not lock it again: std::mutex is not recursive and they
    // would block themselves.
    void buildRoutes() {
        // Calls with the user header set: HTTP 401 unless the token is current.
        auto withUser = [this](std::function<Answer(const RecordedRequest&, SimAccount&)> f) {
            // The handler is captured by copy because the returned function is stored in the table
            // and outlives this call.
            return [this, f](const RecordedRequest& r) {
                SimAccount* user = accountByToken(r);
                if (!user) {
                    return unauthorized();
                }
                return f(r, *user);
            };
        };

        routes[endpoint::kLogin] = {"POST", [this](const RecordedRequest& r) {
                                        SimAccount* a = accountByEmail(field(r, "Email"));
                                        // An unknown address and a wrong password get the same
                                        // answer.
                                        if (!a || a->password != field(r, "password")) {
                                            return envelope("-9",
                                                            "User Name Or Password Are Incorrect");
                                        }
                                        // A new sign-in replaces the tokens, so a session opened
                                        // earlier for the same account gets HTTP 401 on its next
                                        // user call.
                                        issueTokens(*a);
                                        return success(userData(*a));
                                    }};
        routes[endpoint::kRegister] = {"POST", [this](const RecordedRequest& r) {
                                           const std::string email = field(r, "Email");
                                           // The check also keeps addLocked() from overwriting an
                                           // existing account. An empty address gets the same
                                           // refusal as one already taken.
                                           if (email.empty() || accountByEmail(email)) {
                                               return envelope("-7", "Email Already Exists");
                                           }
                                           SimAccount a;
                                           a.email = email;
                                           a.firstName = field(r, "FirstName");
                                           a.lastName = field(r, "LastName");
                                           a.password = field(r, "password");
                                           a.language = field(r, "Language");
                                           // Exactly "true" counts as yes; "True", "1" or a
                                           // missing field means no.
                                           a.terms = field(r, "terms") == "true";
                                           a.newsletter = field(r, "Newsletter") == "true";
                                           return success(userData(addLocked(std::move(a))));
                                       }};
        routes[endpoint::kConnectWithOrvelan] = {
            "POST", [this](const RecordedRequest& r) {
                const std::string email = field(r, "emailId");
                // The session token has to be present, but its value is not examined, so a test
                // can send any text. The social and Apple sign-ins below treat their tokens alike.
                if (email.empty() || field(r, "sessionToken").empty()) {
                    return envelope("-9", "User Name Or Password Are Incorrect");
                }
                SimAccount& a = findOrCreate(email, "", "");
                // An access key already stored stays when the request brings none.
                if (!field(r, "accessKey").empty()) {
                    a.accessKey = field(r, "accessKey");
                }
                // An account just created without tokens received a pair from addLocked() already,
                // so its first sign-in moves the counter by two and the client sees the second
                // number.
                issueTokens(a);
                return success(userData(a));
            }};
        routes[endpoint::kConnectWithSocial] = {
            "POST", [this](const RecordedRequest& r) {
                const std::string email = field(r, "Email");
                if (email.empty() || field(r, "Token").empty()) {
                    return envelope("-9", "User Name Or Password Are Incorrect");
                }
                SimAccount& a = findOrCreate(email, field(r, "FirstName"), field(r, "LastName"));
                issueTokens(a);
                return success(userData(a));
            }};
        routes[endpoint::kConnectWithApple] = {
            "POST", [this](const RecordedRequest& r) {
                const std::string email = field(r, "UserEmail");
                if (email.empty() || field(r, "IdentityToken").empty()) {
                    return envelope("-9", "User Name Or Password Are Incorrect");
                }
                // The name fields start with a small letter here and with a capital in the social
                // sign-in, and the lookup is case-sensitive.
                SimAccount& a = findOrCreate(email, field(r, "firstName"), field(r, "lastName"));
                issueTokens(a);
                return success(userData(a));
            }};
        routes[endpoint::kForgotPassword] = {
            "POST", [this](const RecordedRequest& r) {
                SimAccount* a = accountByEmail(field(r, "Email"));
                if (!a) {
                    return envelope("-10", "Forgot Password Not Sent");
                }
                // Nothing is sent or changed; the answer merely reports success for a known
                // account.
                return success(json{{"Email", a->email}, {"MailSent", true}});
            }};
        routes[endpoint::kIsEmailExists] = {
            "POST", [this](const RecordedRequest& r) {
                // Both outcomes are a success with Status "1"; the result is the boolean in Data.
                return success(
                    json{{"isEmailExists", accountByEmail(field(r, "Email")) != nullptr}});
            }};
        routes[endpoint::kRefreshToken] = {
            "POST", [this](const RecordedRequest& r) {
                SimAccount* a = accountByEmail(field(r, "Email"));
                if (!a) {
                    return envelope("-19", "user not found");
                }
                const std::string offered = field(r, "refresh_token");
                // The token header is not consulted, so a client whose access token has been
                // replaced can still renew with its current refresh token.
                if (offered.empty() || offered != a->refreshToken) {
                    return envelope("-9", "User Name Or Password Are Incorrect");
                }
                issueTokens(*a);  // the refresh token is used up
                return success(userData(*a));
            }};
        routes[endpoint::kUpsertUser] = {"POST",
                                         withUser([](const RecordedRequest& r, SimAccount& a) {
                                             // A field that was sent overwrites the stored value,
                                             // even with empty text; a field that was not sent
                                             // leaves it alone.
                                             if (auto v = r.field("MyRobotName")) {
                                                 a.robotName = *v;
                                             }
                                             if (auto v = r.field("sernum")) {
                                                 a.sernum = *v;
                                             }
                                             if (auto v = r.field("firstName")) {
                                                 a.firstName = *v;
                                             }
                                             if (auto v = r.field("lastName")) {
                                                 a.lastName = *v;
                                             }
                                             if (auto v = r.field("Language")) {
                                                 a.language = *v;
                                             }
                                             return success(userData(a));
                                         })};
        routes[endpoint::kRobotDetailsByMusn] = {
            "POST", withUser([this](const RecordedRequest& r, SimAccount& user) {
                // SERNUM holds the motor unit in this call, while the next route reads a serial
                // number from a field of the same name.
                SimRobot* robot = robotBy(field(r, "SERNUM"), true);
                if (auto refused = robotRefused(robot, user)) {
                    return *refused;
                }
                return success(robotData(*robot));
            })};
        routes[endpoint::kRobotDetailsBySN] = {
            "POST", withUser([this](const RecordedRequest& r, SimAccount& user) {
                SimRobot* robot = robotBy(field(r, "SERNUM"), false);
                if (auto refused = robotRefused(robot, user)) {
                    return *refused;
                }
                return success(robotData(*robot));
            })};
        routes[endpoint::kSwitchMU] = {"POST",
                                       withUser([this](const RecordedRequest& r, SimAccount& user) {
                                           SimRobot* robot = robotBy(field(r, "sernum"), false);
                                           if (auto refused = robotRefused(robot, user)) {
                                               return *refused;
                                           }
                                           // The robot is found by its serial number and given the
                                           // new motor unit. Later lookups by motor unit,
                                           // including the IoT-token call, must use the new value
                                           // at once.
                                           robot->motorUnit = field(r, "esernum");
                                           return success(robotData(*robot));
                                       })};
        routes[endpoint::kGetIotToken] = {
            "POST", withUser([this](const RecordedRequest& r, SimAccount& user) {
                // The serial must decrypt under this user's key to a robot of theirs.
                const auto serial = decryptSerial(field(r, "Sernum"), iotKeyText, user.email);
                // Recorded before the ownership check, so iotSerials() also shows a serial that
                // decrypted properly but was refused.
                if (serial) {
                    iotSerials.push_back(*serial);
                }
                const SimRobot* robot = serial ? robotBy(*serial, true) : nullptr;
                // Stricter than robotRefused(): the robot's owner must equal the user, so a robot
                // with no owner, which the other robot calls allow, is refused here. The id field
                // must also name the same user.
                if (field(r, "id") != user.id || !robot ||
                    lower(robot->ownerEmail) != lower(user.email)) {
                    return envelope("-20", "Robot not related to user");
                }
                // The session values are made up from the counter and not stored, so repeated
                // calls give different ones.
                const std::string n = std::to_string(nextToken++);
                return success(json{{"Token", "sim-iot-session-" + n},
                                    {"TokenExpiration", "2099-01-01T00:00:00Z"},
                                    {"AccessKeyId", "SIMACCESSKEY" + n},
                                    {"SecretAccessKey", "sim-secret-" + n}});
            })};
        routes[endpoint::kGetFeatures] = {
            "GET", withUser([this](const RecordedRequest& r, SimAccount& user) {
                // As a GET request this one carries the serial in the query string, not in the
                // form body.
                SimRobot* robot = robotBy(r.queryItem("Sernum").value_or(""), false);
                if (auto refused = robotRefused(robot, user)) {
                    return *refused;
                }
                // Parsing with exceptions switched off gives a discarded value for bad text. That
                // is no object, so unreadable features are served as an empty object and the call
                // still succeeds.
                json features = json::parse(robot->featuresJson, nullptr, false);
                if (!features.is_object()) {
                    features = json::object();
                }
                return success(features);
            })};
        routes[endpoint::kGetLanguages] = {
            "GET", [](const RecordedRequest&) {
                return success(
                    json{{"Languages", json::array({json{{"Code", "en"}, {"Name", "English"}},
                                                    json{{"Code", "fr"}, {"Name", "French"}}})}});
            }};
        routes[endpoint::kGetTranslation] = {
            "POST", [](const RecordedRequest&) { return success(json::object()); }};
    }

    // Holds the mutex for the whole handler, so a request sees and changes the tables in one step.
    // The checks run in a fixed order: unknown path 404, wrong method 405, application key, and
    // then the handler with its token check.
    Answer tableAnswer(const RecordedRequest& r) {
        std::lock_guard lock(mutex);
        auto it = routes.find(r.path);
        if (it == routes.end()) {
            return Answer{404, "not found", "text/plain", {}};
        }
        if (r.method != it->second.method) {
            return Answer{405, "method not allowed", "text/plain", {}};
        }
        // These are the routes wrapped by withUser. A new route of that kind has to be listed here
        // as well, or a bad token combined with a bad application key would be answered with -4 in
        // place of HTTP 401.
        const bool userCall =
            r.path == endpoint::kUpsertUser || r.path == endpoint::kRobotDetailsByMusn ||
            r.path == endpoint::kRobotDetailsBySN || r.path == endpoint::kSwitchMU ||
            r.path == endpoint::kGetIotToken || r.path == endpoint::kGetFeatures;
        // A missing AppKey header counts as a mismatch. The key check is passed over when a user
        // call has no valid token, so that its handler can answer 401.
        if (appKey && r.header("AppKey") != *appKey && !(userCall && !accountByToken(r))) {
            return envelope("-4", "Application Does Not Support Brand");
        }
        return it->second.handler(r);
    }

    // Takes the next scripted reply for a path, or nullopt when the table should answer.
    std::optional<ScriptedReply> takeScript(const std::string& path) {
        std::lock_guard lock(mutex);
        auto it = scripts.find(path);
        if (it == scripts.end() || it->second.empty()) {
            return std::nullopt;
        }
        Script& s = it->second.front();
        // Copied before the entry may be popped, since the pop destroys the script that s refers
        // to.
        ScriptedReply reply = s.reply;
        // A script for two uses goes from 2 to 1, then to 0 and is removed. One stored with 0
        // fails the first test, is never counted down and stays.
        if (s.remaining > 0 && --s.remaining == 0) {
            it->second.pop_front();
        }
        return reply;
    }

    // Waits without holding the table; false when the server is stopping. A
    // held reply goes with the first release() after its request arrived.
    bool wait(const ScriptedReply& reply, std::uint64_t arrivedAt) {
        std::unique_lock lock(mutex);
        if (reply.held) {
            // Every request held now arrived since the last release(), which
            // counts them all out at once (before their replies are sent).
            const bool waits = !stopping && releaseGeneration == arrivedAt;
            // The counter rises only for a request that will really wait; one already released or
            // arriving during a stop passes straight through.
            if (waits) {
                ++*held;
            }
            // The mutex is free while waiting, so other requests and the tests can go on. After
            // kMaxHold without a release the request continues as if it had been released.
            cv.wait_for(lock, kMaxHold, [&] { return stopping || releaseGeneration != arrivedAt; });
            // If the generation has changed, release() has already set the counter to zero, and
            // taking one off would wrap it round to a huge number.
            if (waits && releaseGeneration == arrivedAt) {
                --*held;  // stopped, or held for kMaxHold
            }
        }
        if (reply.delay.count() > 0) {
            // Serves as a sleep that a stop can cut short.
            cv.wait_for(lock, reply.delay, [&] { return stopping; });
        }
        return !stopping;
    }

    // Copies what tests may look at, because the library's request object does not outlive the
    // call. The path is without the query, while the target keeps it.
    static RecordedRequest record(const httplib::Request& req) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        for (const auto& [k, v] : req.headers) {
            r.headers.emplace_back(k, v);
        }
        r.body = req.body;
        // The body is parsed as a form whatever its content type; the raw text stays available in
        // body.
        r.form = parseFields(req.body);
        const auto q = req.target.find('?');
        if (q != std::string::npos) {
            r.query = parseFields(req.target.substr(q + 1));
        }
        return r;
    }

    // Answers one request on a worker thread of the HTTP library; several may run at once, so
    // shared state is touched only in the parts that lock.
    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r = record(req);
        std::uint64_t arrivedAt;
        {
            // Recording the request and noting the generation happen under one lock. A test that
            // sees the request through waitForRequests() and then calls release() is therefore
            // sure to free it, even if the handler has not begun to wait.
            std::lock_guard lock(mutex);
            received.push_back(r);
            arrivedAt = releaseGeneration;
        }
        // Wakes waitForRequests(). Held replies wake too, find their condition unchanged and go on
        // waiting.
        cv.notify_all();

        Answer answer;
        // Scripts come before the route table, so a path the table does not know can be scripted
        // as well.
        if (auto scripted = takeScript(r.path)) {
            if (!wait(*scripted, arrivedAt)) {
                res.status = 503;
                return;
            }
            // Tested first, so for such a reply the table decides status, body and content type,
            // and the script adds just its headers.
            if (scripted->fromTable) {
                answer = tableAnswer(r);
                answer.headers = scripted->headers;
            } else if (scripted->body) {
                answer = Answer{scripted->httpStatus, *scripted->body, scripted->contentType,
                                scripted->headers};
            } else {
                json j = json::object();
                if (scripted->status) {
                    j["Status"] = *scripted->status;
                }
                if (scripted->alert) {
                    j["Alert"] = *scripted->alert;
                }
                if (scripted->dataJson) {
                    json data = json::parse(*scripted->dataJson, nullptr, false);
                    // Text that is not valid JSON is sent as a JSON string, so the answer as a
                    // whole stays readable: the text oops becomes "Data":"oops".
                    j["Data"] = data.is_discarded() ? json(*scripted->dataJson) : data;
                }
                answer = Answer{scripted->httpStatus, j.dump(), scripted->contentType,
                                scripted->headers};
            }
        } else {
            answer = tableAnswer(r);
        }
        res.status = answer.http;
        for (const auto& [k, v] : answer.headers) {
            res.set_header(k, v);
        }
        res.set_content(answer.body, answer.contentType.c_str());
    }
};

MakerServerSimulator::MakerServerSimulator() : MakerServerSimulator(Options{}) {}

MakerServerSimulator::MakerServerSimulator(Options options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = std::move(options);
}

// Creates certificates in the given directory and starts a server with them; nullptr when either
// step fails. A client has to trust the file named by caFile() to connect with verification.
std::unique_ptr<MakerServerSimulator> MakerServerSimulator::startHttps(const std::string& certDir) {
    auto certs = TestCertificates::generate(certDir);
    if (!certs) {
        return nullptr;
    }
    Options options;
    options.certFile = certs->certFile;
    options.keyFile = certs->keyFile;
    auto server = std::make_unique<MakerServerSimulator>(options);
    server->m_impl->caFile = certs->caFile;
    if (!server->start()) {
        return nullptr;
    }
    return server;
}

const std::string& MakerServerSimulator::caFile() const {
    return m_impl->caFile;
}

// The listening thread and the handlers use m_impl, so they must have ended before it is
// destroyed; destroying a thread still joinable would also end the program.
MakerServerSimulator::~MakerServerSimulator() {
    stop();
}

// Binds, starts the listening thread and returns true once the loop runs. It can be called once to
// effect.
bool MakerServerSimulator::start() {
    Impl& d = *m_impl;
    // A further call starts nothing and reports whether the first one got a port.
    if (d.server) {
        return d.port > 0;
    }
    if (isHttps()) {
        d.server = std::make_unique<httplib::SSLServer>(d.options.certFile.c_str(),
                                                        d.options.keyFile.c_str());
    } else {
        d.server = std::make_unique<httplib::Server>();
    }
    // For HTTPS this fails when the certificate or key cannot be loaded.
    if (!d.server->is_valid()) {
        return false;
    }
    // One request per connection, so stop() never waits on an idle connection.
    d.server->set_keep_alive_max_count(1);
    // SO_REUSEADDR only: the HTTP library's default also sets SO_REUSEPORT,
    // with which a second server binds a port another one listens on and the
    // kernel then shares the connections between the two.
    d.server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        m_impl->handle(req, res);
    };
    // All these methods share one handler, so a request with the wrong method is still recorded
    // and gets its 405 from tableAnswer().
    d.server->Get(".*", handler);
    d.server->Post(".*", handler);
    d.server->Put(".*", handler);
    d.server->Delete(".*", handler);
    d.server->Patch(".*", handler);
    // A fixed port either binds or fails, without falling back to another; with 0 the system picks
    // a free one. Both forms bind to the loopback address.
    if (d.options.port > 0) {
        d.port = d.server->bind_to_port("127.0.0.1", d.options.port) ? d.options.port : -1;
    } else {
        d.port = d.server->bind_to_any_port("127.0.0.1");
    }
    if (d.port <= 0) {
        return false;
    }
    // The port is bound before the thread starts, so port() is final when start() returns. The
    // reference refers to the Impl on the heap, not to a local, and stays valid after this
    // function ends.
    d.thread = std::thread([&d] { d.server->listen_after_bind(); });
    // stop() only reaches a server whose listen loop has begun: wait for it (bounded), so
    // that a stop right after start cannot leave the loop running and the join hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!d.server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // False when the loop did not begin within five seconds; the thread then still exists and is
    // joined by stop().
    return d.server->is_running();
}

// The order matters: the flag and the wake-up come first so that held and delayed handlers give up
// with 503, because the listening thread waits for its workers and the join could otherwise last
// as long as the longest hold. The lock is let go before the join, since those handlers need it to
// finish.
void MakerServerSimulator::stop() {
    Impl& d = *m_impl;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.cv.notify_all();
    if (d.server) {
        d.server->stop();
    }
    // The test makes a repeated stop() harmless, such as the destructor's after an explicit call.
    if (d.thread.joinable()) {
        d.thread.join();
    }
}

int MakerServerSimulator::port() const {
    return m_impl->port;
}
bool MakerServerSimulator::isHttps() const {
    // Both files are needed; with just one of them the server speaks plain HTTP.
    return !m_impl->options.certFile.empty() && !m_impl->options.keyFile.empty();
}
std::string MakerServerSimulator::hostAndPort() const {
    return "127.0.0.1:" + std::to_string(port());
}
std::string MakerServerSimulator::origin() const {
    return std::string(isHttps() ? "https://" : "http://") + hostAndPort();
}

// Returns a copy with the id and tokens filled in, so a test can use them right away. Later
// changes on the server do not reach that copy.
SimAccount MakerServerSimulator::addAccount(SimAccount account) {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->addLocked(std::move(account));
}
std::optional<SimAccount> MakerServerSimulator::account(const std::string& email) const {
    std::lock_guard lock(m_impl->mutex);
    if (SimAccount* a = m_impl->accountByEmail(email)) {
        return *a;
    }
    return std::nullopt;
}
// Expires a session by issuing a new pair, so the old refresh token is refused along with the old
// access token. The returned copy holds the new pair; nullopt means no such account.
std::optional<SimAccount> MakerServerSimulator::expireToken(const std::string& email) {
    std::lock_guard lock(m_impl->mutex);
    if (SimAccount* a = m_impl->accountByEmail(email)) {
        m_impl->issueTokens(*a);
        return *a;
    }
    return std::nullopt;
}
void MakerServerSimulator::addRobot(SimRobot robot) {
    std::lock_guard lock(m_impl->mutex);
    // A robot with the same serial number is replaced in place, so adding it again updates it
    // without making a duplicate.
    for (auto& r : m_impl->robots) {
        if (r.serialNumber == robot.serialNumber) {
            r = std::move(robot);
            return;
        }
    }
    m_impl->robots.push_back(std::move(robot));
}
std::optional<SimRobot> MakerServerSimulator::robot(const std::string& serialNumber) const {
    std::lock_guard lock(m_impl->mutex);
    if (SimRobot* r = m_impl->robotBy(serialNumber, false)) {
        return *r;
    }
    return std::nullopt;
}
void MakerServerSimulator::setIotKeyText(std::string keyText) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->iotKeyText = std::move(keyText);
}

std::vector<std::string> MakerServerSimulator::iotSerials() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->iotSerials;
}

void MakerServerSimulator::setAppKey(std::optional<std::string> appKey) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->appKey = std::move(appKey);
}

void MakerServerSimulator::script(const std::string& path, ScriptedReply reply, std::size_t times) {
    // Zero uses must be dropped here, because a stored count of 0 means without limit.
    if (times == 0) {
        return;
    }
    std::lock_guard lock(m_impl->mutex);
    m_impl->scripts[path].push_back(Impl::Script{std::move(reply), times});
}
void MakerServerSimulator::scriptAlways(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scripts[path].push_back(Impl::Script{std::move(reply), 0});
}
// Replies already taken by a waiting request are copies and still go out as scripted.
void MakerServerSimulator::clearScripts() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scripts.clear();
}
// Frees the requests held at this moment. A request that arrives afterwards notes the new
// generation and needs another call.
void MakerServerSimulator::release() {
    {
        std::lock_guard lock(m_impl->mutex);
        ++m_impl->releaseGeneration;
        *m_impl->held = 0;
    }
    m_impl->cv.notify_all();
}

std::shared_ptr<const std::atomic<std::size_t>> MakerServerSimulator::heldRequests() const {
    return m_impl->held;
}

// Returns a copy, so the caller can read it while further requests come in.
std::vector<RecordedRequest> MakerServerSimulator::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->received;
}
std::vector<RecordedRequest> MakerServerSimulator::requests(const std::string& path) const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : m_impl->received) {
        if (r.path == path) {
            out.push_back(r);
        }
    }
    return out;
}
// Counts since the last clearRequests(); the path is compared exactly and without the query.
std::size_t MakerServerSimulator::count(const std::string& path) const {
    std::lock_guard lock(m_impl->mutex);
    return static_cast<std::size_t>(std::count_if(m_impl->received.begin(), m_impl->received.end(),
                                                  [&](const auto& r) { return r.path == path; }));
}
void MakerServerSimulator::clearRequests() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->received.clear();
}
// Waits until n requests for the path have been received in total, not n new ones: with two
// already recorded, waiting for one more means passing 3. Returns at once if the number is reached
// already, and false when the time runs out.
bool MakerServerSimulator::waitForRequests(const std::string& path, std::size_t n,
                                           std::chrono::milliseconds bound) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->cv.wait_for(lock, bound, [&] {
        return static_cast<std::size_t>(
                   std::count_if(m_impl->received.begin(), m_impl->received.end(),
                                 [&](const auto& r) { return r.path == path; })) >= n;
    });
}

}  // namespace quellarion::sim
