// The IoT-token request through the account layer and the real HTTP client
// against the maker-server simulator over HTTPS, which decrypts the serial.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "account/LoginManagerInternal.h"
#include "cloud/CloudSettings.h"
#include "cloud/IotCredentialsRequest.h"
#include "integration/SimulatedServerKit.h"
#include "platform/HttpClient.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionLoginManager.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"
#include "support/Pump.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"
#include "unit/account/AccountTestSupport.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using detail::IotCredentialsRequest;
using sim::MakerServerSimulator;
using sim::ScriptedReply;
using F = AWSConnectionStatusFailureType;
namespace endpoint = sim::endpoint;

struct Outcome {
    int calls = 0;
    std::shared_ptr<AWSDynamicCredentialsModel> record;
    std::optional<AWSConnectionStatus> status;
};

class IotCredentialsIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = testing::startHttpsServer(dir, certs);
        ASSERT_TRUE(server);
        sim::SimAccount a;
        // The "+" and the capital letter show whether the address gets through login and form
        // encoding unchanged.
        a.email = "Ann+pool@example.com";
        a.password = "pw";
        a.id = "user/42+a";  // needs percent-encoding
        account = server->addAccount(a);
        testing::addOwnedRobot(*server, "ABC123", "MU4242", a.email);
        // Belongs to someone else, so that asking for MU9999 gives a refusal for a robot that does
        // exist.
        testing::addOwnedRobot(*server, "XYZ999", "MU9999", "someone@example.com");

        // Created after the server, whose origin and certificates the kit's settings need. The two
        // layers are replaced before the kit is configured and anyone logs in, so that the login
        // already uses them.
        rt = std::make_unique<testing::ScopedRuntime>();
        rt->runtime().setLayer<platform::SecureStore>(secure);
        rt->runtime().setLayer<AccountControllerLink>(link);
        testing::configureKitAgainst(*rt, dir, *server, certs);
        QuellarionApp::setIsDebugEnabled(true);  // so that any log line would show
    }
    void TearDown() override {
        // The runtime goes first, so the kit is gone before its server stops. One test has already
        // stopped the server itself, so stop() must bear a second call.
        rt.reset();
        server->stop();
    }
    void signIn() { ASSERT_TRUE(testing::logInAs(account)); }
    std::shared_ptr<Outcome> request(std::optional<std::string> mu) {
        // Held by the callback too, so an answer that comes after the wait has ended still has
        // somewhere to go.
        auto out = std::make_shared<Outcome>();
        IotCredentialsRequest::getConenctionDataFromServer(mu, [out](auto record, auto status) {
            ++out->calls;
            out->record = record;
            out->status = status;
        });
        // Checked before the queue is pumped: a callback that ran during the call would have made
        // this 1 already.
        EXPECT_EQ(out->calls, 0) << "never inside the caller's stack";
        EXPECT_TRUE(testing::pumpUntil([&] { return out->calls > 0; }));
        // Pumps for 30 ms more, so that a second answer would show in the count below.
        testing::pumpUntil([] { return false; }, 30ms);
        EXPECT_EQ(out->calls, 1);
        return out;
    }
    // Requires the record to be absent as well as the status to match, since an answer carrying
    // both would be wrong.
    bool failedWith(const Outcome& o, F type) {
        return !o.record && o.status && o.status->isFailure(type);
    }

    testing::TempDir dir;
    sim::TestCertificates certs;
    std::unique_ptr<MakerServerSimulator> server;
    sim::SimAccount account;
    // A pointer, not a plain member, so SetUp can create it after the server and TearDown can
    // destroy it before the server stops.
    std::unique_ptr<testing::ScopedRuntime> rt;
    std::shared_ptr<testing::MemorySecureStore> secure =
        std::make_shared<testing::MemorySecureStore>();
    std::shared_ptr<testing::RecordingControllerLink> link =
        std::make_shared<testing::RecordingControllerLink>();
};

TEST_F(IotCredentialsIntegrationTest, TheServerDecryptsTheSerialAndAnswersWithCredentials) {
    signIn();
    auto first = request("MU4242");
    ASSERT_TRUE(first->record) << "the simulator refused the encrypted serial";
    EXPECT_FALSE(first->status);
    EXPECT_TRUE(first->record->sessionCredentials());
    EXPECT_EQ(first->record->tokenExpiration, "2099-01-01T00:00:00Z");
    auto second = request("MU4242");
    ASSERT_TRUE(second->record);
    // Both requests decrypt to the same serial, although the encrypted texts are shown to differ
    // below.
    EXPECT_EQ(server->iotSerials(), (std::vector<std::string>{"MU4242", "MU4242"}));

    const auto sent = server->requests(endpoint::kGetIotToken);
    ASSERT_EQ(sent.size(), 2u);
    // The id "user/42+a" comes back whole only if it was percent-encoded: a bare "+" would be
    // decoded as a space.
    EXPECT_EQ(sent[0].field("id"), account.id);
    // A fresh IV each time; on the wire "+" only ever as %2B.
    EXPECT_NE(sent[0].field("Sernum"), sent[1].field("Sernum"));
    for (const auto& r : sent) {
        EXPECT_EQ(r.field("Sernum")->size(), 44u);
        const auto at = r.body.find("Sernum=");
        ASSERT_NE(at, std::string::npos);
        // Cuts the still encoded value out of the body: 7 is the length of "Sernum=". In
        // "Sernum=AB&id=1" the "&" is at 9, so 9 - 0 - 7 = 2 characters are taken. If the field
        // comes last, find() gives npos and substr() stops at the end of the body.
        const std::string raw = r.body.substr(at + 7, r.body.find('&', at) - at - 7);
        EXPECT_EQ(raw.find('+'), std::string::npos) << raw;
    }
    // Neither the serial, the key text nor the credentials reach a log line.
    for (const auto& line : rt->systemLog().lines()) {
        // Debug logging was switched on in SetUp, so the search also covers the more talkative log
        // output.
        for (const std::string& secret :
             {std::string("MU4242"), std::string("sim-secret"), std::string("sim-iot-session"),
              std::string("SIMACCESSKEY")}) {
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
        }
    }
}

TEST_F(IotCredentialsIntegrationTest, TheKeyTextIsASettingSharedWithTheServer) {
    signIn();
    auto settings = detail::CloudSettings::current();
    EXPECT_EQ(settings.serialKeyText, "QS");
    settings.serialKeyText = "ZK";
    detail::CloudSettings::set(settings);
    // The kit now encrypts with "ZK" while the server still decrypts with "QS", so the serial is
    // refused. Once the server is given the same text, the same request succeeds.
    EXPECT_TRUE(failedWith(*request("MU4242"), F::quellarionAwsTokenError));
    server->setIotKeyText("ZK");
    EXPECT_TRUE(request("MU4242")->record);
}

TEST_F(IotCredentialsIntegrationTest, RefusalsAndFailuresBecomeTheirStatus) {
    // Nobody signed in: no request at all.
    EXPECT_TRUE(failedWith(*request("MU4242"), F::noUserModel));
    // The missing user must be noticed before anything is sent, so the server has counted no
    // request.
    EXPECT_EQ(server->count(endpoint::kGetIotToken), 0u);

    signIn();
    // Another user's robot, an unknown one, none at all: the server's -20.
    EXPECT_TRUE(failedWith(*request("MU9999"), F::quellarionAwsTokenError));
    EXPECT_TRUE(failedWith(*request("MU0000"), F::quellarionAwsTokenError));
    EXPECT_TRUE(failedWith(*request(std::nullopt), F::quellarionAwsTokenError));
    // A missing serial doesn't stop the request: it goes out with an empty field, and the refusal
    // is the server's.
    EXPECT_EQ(server->requests(endpoint::kGetIotToken).back().field("Sernum"), "");

    // A record without the secret key, a reply without Data, a server error.
    server->script(
        endpoint::kGetIotToken,
        ScriptedReply::withStatus("1", std::nullopt,
                                  R"({"Token":"t","AccessKeyId":"a","TokenExpiration":"x"})"));
    // A record that lacks one of its parts counts as a server error, not as a token refusal, and
    // is not handed to the caller. Each script here serves the one request that follows it.
    EXPECT_TRUE(failedWith(*request("MU4242"), F::quellarionServerError));
    server->script(endpoint::kGetIotToken, ScriptedReply::withStatus("1"));
    EXPECT_TRUE(failedWith(*request("MU4242"), F::quellarionServerError));
    server->script(endpoint::kGetIotToken, ScriptedReply::http(500, "down"));
    EXPECT_TRUE(failedWith(*request("MU4242"), F::quellarionServerError));
    // Another negative status than the -20 above: it becomes the general server error, while -20
    // has a failure type of its own.
    server->script(endpoint::kGetIotToken, ScriptedReply::withStatus("-6", "nope"));
    EXPECT_TRUE(failedWith(*request("MU4242"), F::quellarionServerError));
    // The server gone altogether.
    server->stop();
    // With no server to connect to, the transport failure has to end in the same status as a bad
    // reply, and the callback must still come.
    EXPECT_TRUE(failedWith(*request("MU4242"), F::quellarionServerError));
}

}  // namespace
}  // namespace quellarion
