#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quellarion::sim {

// The paths of the maker's REST server, as the kit calls them (base "/api").
namespace endpoint {
inline constexpr const char* kUpsertUser = "/api/users/upsertUsers";
inline constexpr const char* kLogin = "/api/users/Login/";
inline constexpr const char* kRegister = "/api/users/register/";
inline constexpr const char* kConnectWithOrvelan = "/api/Users/ConnectWithOrvelan/";
inline constexpr const char* kConnectWithSocial = "/api/users/ConnectWithSocial";
inline constexpr const char* kConnectWithApple = "/api/users/ConnectWithAppleID";
inline constexpr const char* kRobotDetailsByMusn = "/api/SerialNumbers/getRobotDetailsByMUSN/";
inline constexpr const char* kRobotDetailsBySN = "/api/SerialNumbers/getRobotDetailsByRobotSN/";
inline constexpr const char* kGetTranslation = "/api/Translations/getTranslationByAppIDAndCode";
inline constexpr const char* kRefreshToken = "/api/Users/refresh";
inline constexpr const char* kGetIotToken = "/api/IOT/getToken_DecryptSN";
inline constexpr const char* kSwitchMU = "/api/SerialNumbers/SwitchMUWithDistSERNUM";
inline constexpr const char* kGetLanguages = "/api/Translations/getLanguages";
inline constexpr const char* kGetFeatures = "/api/Features/getSernFeatures";
inline constexpr const char* kForgotPassword = "/api/users/ForgotPassword/";
inline constexpr const char* kIsEmailExists = "/api/users/isEmailExists/";
}  // namespace endpoint

// One account of the server's table. Its token and refresh token are issued
// by the server at each sign-in and refresh (the values here are the first).
struct SimAccount {
    std::string email;
    std::string password;
    std::string firstName;
    std::string lastName;
    std::string language = "en";
    std::string phone;
    std::string id;  // empty: the server assigns one
    std::string securityStamp;
    std::string location;
    std::string mobToken;
    std::string appKey;
    std::string sernum;
    std::string robotName;
    bool newsletter = false;
    bool terms = true;
    bool isReg = true;
    bool isCurrLowerThenX = false;
    std::optional<std::string> accessKey;  // partner accounts only
    // Issued by the server; empty here: issued when the account is added.
    std::string token;
    std::string refreshToken;
};

// One robot of the server's table.
struct SimRobot {
    long internalId = 1;
    std::string serialNumber;
    std::string motorUnit;
    std::string distributorSerial;
    std::string partName = "PN-100";
    std::string partDescription = "Pool robot 100";
    std::string appName = "Quellarion";
    std::string googlePlay;
    std::string appStore;
    std::string registrationDate = "2024-05-01T10:00:00";
    std::string originalImage;
    std::string mediumImage;
    std::string smallImage;
    std::string appKey;
    bool isRegistered = true;
    bool warrantyRangeValid = true;
    std::string myRobotName;
    std::string isFree = "N";
    std::string isReg = "Y";
    std::string remindMeLater = "N";
    std::string ownerEmail;           // the account the robot belongs to; empty: none
    std::string featuresJson = "{}";  // the "Data" of the features endpoint (a JSON object)
};

// What the server received, for tests to assert on.
struct RecordedRequest {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    std::string method;
    std::string path;    // without the query
    std::string target;  // as sent: path and query
    Fields headers;      // names as sent (a header with an empty value is not seen)
    std::string body;    // raw
    Fields form;         // the form body, percent-decoded, in the order sent
    Fields query;        // the query items, percent-decoded, in the order sent

    // Header by name, ignoring letter case.
    std::optional<std::string> header(const std::string& name) const;
    std::optional<std::string> field(const std::string& name) const;
    std::optional<std::string> queryItem(const std::string& name) const;
};

// A reply that a test puts in place of the table's answer for one path.
struct ScriptedReply {
    int httpStatus = 200;
    // The envelope {"Status", "Alert", "Data"}; each part only when given.
    std::optional<std::string> status;
    std::optional<std::string> alert;
    std::optional<std::string> dataJson;  // raw JSON text of "Data"
    // The whole body as given, in place of an envelope.
    std::optional<std::string> body;
    std::string contentType = "application/json";
    // Extra reply headers ("Location" of a redirect, for instance).
    std::vector<std::pair<std::string, std::string>> headers;
    // The table answers, after the delay or once released (see below).
    bool fromTable = false;
    std::chrono::milliseconds delay{0};
    bool held = false;  // waits for release() (at most kMaxHold)

    static ScriptedReply withStatus(std::string status, std::optional<std::string> alert = {},
                                    std::optional<std::string> dataJson = {});
    static ScriptedReply http(int code, std::string body = "");
    static ScriptedReply notJson(
        std::string body = "<html><body>Service Unavailable</body></html>");
    static ScriptedReply raw(std::string body, std::string contentType = "application/json");
    // The table's own answer, `delay` late.
    static ScriptedReply slow(std::chrono::milliseconds delay);
    // The table's own answer, once release() is called.
    static ScriptedReply heldUntilReleased();
    // This reply, `d` late.
    ScriptedReply after(std::chrono::milliseconds d) &&;
};

// A maker's REST server on 127.0.0.1 (HTTP, or HTTPS with the certificate
// given), answering every endpoint from a small in-memory table of accounts
// and robots. Thread-safe: tests script and inspect it while it serves.
//
// The table's answers: the sign-in flows check the account (e-mail and
// password for login) and issue a new token pair; a refresh takes the current
// refresh token once (single use) and issues a new pair, and refuses any other
// with "-9"; the calls with user headers answer HTTP 401 unless "token" is the
// current token of an account.
class MakerServerSimulator {
  public:
    static constexpr std::chrono::milliseconds kMaxHold{10000};

    struct Options {
        // HTTPS when both are given (PEM files).
        std::string certFile;
        std::string keyFile;
        // 0: an ephemeral port.
        int port = 0;
    };

    MakerServerSimulator();
    explicit MakerServerSimulator(Options options);
    // An HTTPS server with a fresh test CA and certificate for 127.0.0.1 written
    // into certDir, already started; null when either step fails. caFile() then
    // names the CA file a client must trust.
    static std::unique_ptr<MakerServerSimulator> startHttps(const std::string& certDir);
    ~MakerServerSimulator();
    MakerServerSimulator(const MakerServerSimulator&) = delete;
    MakerServerSimulator& operator=(const MakerServerSimulator&) = delete;

    // Binds 127.0.0.1 and serves on a thread of its own. False when it cannot.
    bool start();
    // Stops serving; slow and held replies in progress end at once. Idempotent.
    void stop();
    int port() const;
    bool isHttps() const;
    // The CA file of startHttps(); empty otherwise.
    const std::string& caFile() const;
    // "127.0.0.1:PORT", the REST host to configure in the kit.
    std::string hostAndPort() const;
    // "http(s)://127.0.0.1:PORT".
    std::string origin() const;

    // ---- the table
    // Adds (or replaces, by e-mail) an account; returns it with its id and tokens.
    SimAccount addAccount(SimAccount account);
    std::optional<SimAccount> account(const std::string& email) const;
    // Issues a new token pair, so the old access token gets HTTP 401.
    std::optional<SimAccount> expireToken(const std::string& email);
    void addRobot(SimRobot robot);
    std::optional<SimRobot> robot(const std::string& serialNumber) const;
    // When set, a request whose "AppKey" header differs is refused with "-4".
    void setAppKey(std::optional<std::string> appKey);
    // The two-letter text the IoT-token endpoint derives the serial's key from
    // (the kit's default unless set). The endpoint answers only a serial that
    // decrypts to a motor unit of a robot of the calling user, else "-20".
    void setIotKeyText(std::string keyText);
    // The serials the IoT-token endpoint decrypted, in order.
    std::vector<std::string> iotSerials() const;

    // ---- scripting
    // The next `times` requests to `path` get `reply` (in the order scripted).
    void script(const std::string& path, ScriptedReply reply, std::size_t times = 1);
    // Every request to `path` gets `reply` until clearScripts().
    void scriptAlways(const std::string& path, ScriptedReply reply);
    void clearScripts();
    // Lets every held reply go.
    void release();
    // How many requests wait for release() now: a test's clock need not wait
    // for their replies. Shared, so it can be read after the server is gone.
    std::shared_ptr<const std::atomic<std::size_t>> heldRequests() const;

    // ---- what was received
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    std::size_t count(const std::string& path) const;
    void clearRequests();
    // Waits (real time, at most `bound`) until `n` requests to `path` have arrived.
    bool waitForRequests(const std::string& path, std::size_t n,
                         std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quellarion::sim
