// One table of answers of the power supply: (profile, command, data, prior
// state) to the ordered reports of the answer's parser, rendered as JSON.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "AnswerFakes.h"
#include "model/holders/WeeklyModel.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using testing::answer;
using testing::AnswerRun;

// One row of the table: the answer that arrives and the complete list of reports it has to
// produce. The expected list [] is a result of its own: it says that the answer must be met with
// silence.
struct AnswerCase {
    const char* name;
    const char* profile;
    // Text, not a number, so the letter case reaches the parser: the rows use both 0a and 0A, and
    // both 0e and 0E.
    const char* command;
    const char* data;  // status byte first
    // Puts in place what an earlier command would have left behind. Rows that need nothing pass
    // nullptr, which makes an empty std::function; calling that would throw
    // std::bad_function_call, so the test body checks it first.
    std::function<void()> prior;
    // Owned text rather than a pointer, because some rows build theirs at run time with
    // features(), and a pointer into such a temporary would dangle.
    std::string reports;  // JSON list
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AnswerCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

// Leaves the light model of a sent command on the link. The acknowledgement of command 10 is
// reported from this model, so its values must agree with kLed50: mode "2" is rendered as
// constant, with intensity 50 and state true.
void sentLed() {
    quellarion::testing::FakeBLELinkState::install()->tempLedModel =
        LedModel(std::string("2"), 50, true);
}

// Holds no state of its own; what a row needs comes from its prior function and from the objects
// made in the test body.
class AnswerTable : public ::testing::TestWithParam<AnswerCase> {};

// Runs one row from a fresh runtime to the delegate's JSON. The lists are compared as parsed
// values: the order of reports counts, while spacing and the order of keys inside an object do
// not.
TEST_P(AnswerTable, ReportsInOrder) {
    // Comes before the prior function, so that the link state installed there belongs to this
    // row's runtime and is not carried over from another row.
    quellarion::testing::ScopedRuntime rt;
    const auto& c = GetParam();
    if (c.prior) {
        c.prior();
    }
    AnswerRun run;
    run.queue->dropFailed = true;
    run.run(answer(c.profile, c.command, c.data));
    // The last argument turns exceptions off, so a typing error in a row's JSON gives a discarded
    // value. The assertion after it then stops the row and prints the text, instead of letting a
    // broken expectation look like a parser failure.
    const auto expected = nlohmann::json::parse(c.reports, nullptr, false);
    ASSERT_FALSE(expected.is_discarded()) << c.reports;
    // The integers and floats of nlohmann::json compare by value, so this does not tell 3600 from
    // 3600.0. The raw text is streamed as well, since that is where such a difference shows.
    EXPECT_EQ(nlohmann::json::parse(run.delegate->json(), nullptr, false), expected)
        << run.delegate->json();
}

// Must mirror the model set by sentLed(). The bytes 010203 that follow the status in
// ledAckReportsTheSentModel have no part in it.
const char* kLed50 = R"([{"success":"FFF7","command":"led",
    "value":{"mode":"constant","intensity":50,"state":true}}])";

// On FFF7 the meaning of a status depends on the command. For 0a, status 00 is a success, 02 and
// 08 are errors and 03 is silent, while the same 02 on the light command 10 reports nothing. The
// two names differ on purpose of the comparison: success says resetFilterIndication, the error
// says resetFilterIndicator. Row names become part of the test names, so they must be unique
// within a suite and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    RobotCommands, AnswerTable,
    ::testing::Values(
        AnswerCase{"filterReset", "FFF7", "0a", "00ffee", nullptr,
                   R"([{"success":"FFF7","command":"resetFilterIndication","value":null}])"},
        AnswerCase{"ledAckReportsTheSentModel", "FFF7", "10", "00010203", sentLed, kLed50},
        AnswerCase{"ledAckWithoutSentModel", "FFF7", "10", "00", nullptr, "[]"},
        AnswerCase{"filterResetFails", "FFF7", "0a", "02", nullptr,
                   R"([{"error":"resetFilterIndicator"}])"},
        AnswerCase{"filterResetStatus8", "FFF7", "0A", "08", nullptr,
                   R"([{"error":"resetFilterIndicator"}])"},
        // A failed light command is not a filter failure.
        AnswerCase{"ledFailsIsNotAFilterError", "FFF7", "10", "02", sentLed, "[]"},
        AnswerCase{"driveFailsIsNotAFilterError", "FFF7", "03", "01", nullptr, "[]"},
        AnswerCase{"unlistedStatus", "FFF7", "0a", "03", nullptr, "[]"},
        AnswerCase{"manualDrive", "FFF7", "03", "00", nullptr, "[]"},
        AnswerCase{"robotWrite", "FFE9", "01", "01", nullptr, "[]"},
        AnswerCase{"robotRead", "FFEA", "0a", "02", nullptr, "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// A list record holds a name length, the name, the signal, the security key and the connected
// flag. In twoNetworks, 04 takes 686f6d65 as home, c4 is 196 and as a signed byte -60, 02 is the
// security and 01 means connected; 03 then opens abc with b0, or -80. Length 00 becomes
// hidden_network, security 07 falls back to key 0, and a record cut after its name is dropped
// while the one before it stays. Errors carry wifiParams even for another command, as
// cloudUnreachable shows with df.
INSTANTIATE_TEST_SUITE_P(
    Network, AnswerTable,
    ::testing::Values(
        AnswerCase{"credentialsAck", "FFFE", "cd", "00aa", nullptr,
                   R"([{"success":"FFFE","command":"wifiParams","value":"cd"}])"},
        AnswerCase{"timeZoneAck", "FFFE", "c2", "00", nullptr,
                   R"([{"success":"FFFE","command":"timeZone","value":"c2"}])"},
        AnswerCase{"wifiUp", "FFFE", "de", "0001", nullptr,
                   R"([{"success":"FFFE","command":"wifiConnenctionStatus","value":"de"}])"},
        AnswerCase{"cloudUp", "FFFE", "df", "00ff", nullptr,
                   R"([{"success":"FFFE","command":"AWSconnectionStatus","value":"df"}])"},
        AnswerCase{"cloudUnreachable", "FFFE", "df", "04", nullptr,
                   R"([{"error":"wifiParams","detail":"cantConnectToAWS"}])"},
        AnswerCase{"status1", "FFFE", "cd", "01", nullptr,
                   R"([{"error":"wifiParams","detail":"cantConnectToWifi"}])"},
        AnswerCase{"status2", "FFFE", "cd", "02", nullptr,
                   R"([{"error":"wifiParams","detail":"noWifiSignal"}])"},
        AnswerCase{"status3", "FFFE", "cd", "03", nullptr,
                   R"([{"error":"wifiParams","detail":"cantConnectToWifi"}])"},
        AnswerCase{"status7", "FFFE", "cd", "07", nullptr,
                   R"([{"error":"wifiParams","detail":"PWSiPAddress"}])"},
        AnswerCase{"status5", "FFFE", "cd", "05", nullptr, "[]"},
        AnswerCase{"networkName", "FFFE", "c3", "00686f6d65", nullptr,
                   R"([{"success":"FFFE","command":"wifiSSID","value":"home"}])"},
        AnswerCase{"emptyNetworkName", "FFFE", "c3", "00", nullptr,
                   R"([{"success":"FFFE","command":"wifiSSID","value":""}])"},
        AnswerCase{"scanAck", "FFFE", "c4", "00", nullptr,
                   R"([{"success":"FFFE","command":"getWifiList","value":"c4"}])"},
        AnswerCase{"twoNetworks", "FFFE", "c6", "0004686f6d65c4020103616263b00100", nullptr,
                   R"([{"success":"FFFE","command":"getWifiList","value":[
                     {"ssid":"home","rssi":-60,"security":{"2":"WPA/WPA2 - personal"},"isConnected":true},
                     {"ssid":"abc","rssi":-80,"security":{"1":"open"},"isConnected":false}]}])"},
        AnswerCase{"hiddenNetwork", "FFFE", "c6", "0000d80000", nullptr,
                   R"([{"success":"FFFE","command":"getWifiList","value":[
                     {"ssid":"hidden_network","rssi":-40,"security":{"0":"Invalid Security Type"},"isConnected":false}]}])"},
        AnswerCase{"securityOutOfRange", "FFFE", "c6", "000141c40701", nullptr,
                   R"([{"success":"FFFE","command":"getWifiList","value":[
                     {"ssid":"A","rssi":-60,"security":{"0":"Invalid Security Type"},"isConnected":true}]}])"},
        AnswerCase{"secondRecordCutAfterName", "FFFE", "c6", "0004686f6d65c4020103616263", nullptr,
                   R"([{"success":"FFFE","command":"getWifiList","value":[
                     {"ssid":"home","rssi":-60,"security":{"2":"WPA/WPA2 - personal"},"isConnected":true}]}])"},
        AnswerCase{"unreadableLength", "FFFE", "c6", "00zz", nullptr,
                   R"([{"success":"FFFE","command":"getWifiList","value":[]}])"},
        AnswerCase{"emptyList", "FFFE", "c6", "00", nullptr,
                   R"([{"success":"FFFE","command":"getWifiList","value":[]}])"},
        AnswerCase{"bleOffSilent", "FFFE", "dd", "00", nullptr, "[]"},
        AnswerCase{"serverAddrSilent", "FFFE", "ce", "00", nullptr, "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Leaves a sent quick mode on the link; quickModeAck expects exactly this type and flag back.
void sentQuickMode() {
    quellarion::testing::FakeBLELinkState::install()->tempQuickModes =
        QuickModeFeatureModel(QuickModeType::floorOnly, false);
}
// The null operation has to survive into the report as JSON null, next to triggeredBy 3.
void sentDelay() {
    quellarion::testing::FakeBLELinkState::install()->tempDelayModel = DelayModel(nullptr, 3);
}

// These reports repeat the sent model, not the answer's bytes: delayAck carries 12 after its
// status, yet triggeredBy is the 3 from sentDelay(). With no model on the link there is nothing to
// repeat and the list stays empty. Status 06 is silent even though a quick mode is waiting.
INSTANTIATE_TEST_SUITE_P(
    PwsWrites, AnswerTable,
    ::testing::Values(AnswerCase{"quickModeAck", "FFF9", "0b", "00", sentQuickMode,
                                 R"([{"success":"FFF9","command":"featureEnableDisable",
                       "value":{"type":"Floor only","isEnabled":false}}])"},
                      AnswerCase{"quickModeAckWithoutModel", "FFF9", "0b", "00", nullptr, "[]"},
                      AnswerCase{"delayAck", "FFF9", "46", "0012", sentDelay,
                                 R"([{"success":"FFF9","command":"delaySettings",
                       "value":{"operation":null,"triggeredBy":3}}])"},
                      AnswerCase{"delayAckWithoutModel", "FFF9", "46", "00", nullptr, "[]"},
                      AnswerCase{"singleDayAckWithoutModel", "FFF9", "47", "00", nullptr, "[]"},
                      AnswerCase{"inWaterAck", "FFF9", "0E", "00", nullptr, "[]"},
                      AnswerCase{"inWaterLowerCaseHasNoHandler", "FFF9", "0e", "00", nullptr, "[]"},
                      AnswerCase{"unlistedStatus2", "FFF9", "45", "02", nullptr, "[]"},
                      AnswerCase{"unlistedStatus6", "FFF9", "0b", "06", sentQuickMode, "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds the expected feature report from five flags, given in the order of the mask bits from the
// lowest up. The entries form a JSON array, so their order is part of the expectation.
std::string features(bool a, bool b, bool c, bool d, bool e) {
    // The key is isEnable here, while the quick mode report spells it isEnabled. The type is
    // pasted in without escaping, so it must not contain quotes or backslashes.
    auto entry = [](const char* type, bool on) {
        return std::string(R"({"type":")") + type + R"(","isEnable":)" + (on ? "true" : "false") +
               "}";
    };
    return std::string(R"([{"success":"FFFA","command":"getPWSSupportFeatures","value":[)") +
           entry("networkSensing", a) + "," + entry("inWat", b) + "," + entry("cellular", c) + "," +
           entry("OTA", d) + "," + entry("PSC", e) + "]}]";
}

// 05 is binary 00101: bit 0 sets networkSensing and bit 2 sets cellular.
const std::string kFeatures05 = features(true, false, true, false, false);
const std::string kFeatures1f = features(true, true, true, true, true);
// Shared by masks with no known bit, such as 20, which is bit 5, and by masks that are empty or
// unreadable.
const std::string kFeaturesNone = features(false, false, false, false, false);

// The state is taken from the two bytes after the status: 0001 is on and 0000 is off, with the
// extra ff in stateOff ignored. One byte is too short, and values such as 0002 or 0100 give no
// report. The feature mask is more lenient, since a bad mask still yields a report with the flags
// false. featuresWide is nine bytes worth 1 and sets the first flag; featuresBeyond64Bits is 2^64
// + 1 and sets none, so its low bit is not picked out.
INSTANTIATE_TEST_SUITE_P(
    PwsReads, AnswerTable,
    ::testing::Values(
        AnswerCase{"stateOn", "FFFA", "0d", "000001", nullptr,
                   R"([{"success":"FFFA","command":"readPSState","value":"PSState.on"}])"},
        AnswerCase{"stateOff", "FFFA", "0d", "000000ff", nullptr,
                   R"([{"success":"FFFA","command":"readPSState","value":"PSState.off"}])"},
        AnswerCase{"stateProgramming", "FFFA", "0d", "000004", nullptr,
                   R"([{"success":"FFFA","command":"readPSState","value":"PSState.programming"}])"},
        AnswerCase{"stateHold", "FFFA", "0d", "000003", nullptr,
                   R"([{"success":"FFFA","command":"readPSState","value":"PSState.hold"}])"},
        AnswerCase{"stateBist", "FFFA", "0d", "000005", nullptr,
                   R"([{"success":"FFFA","command":"readPSState","value":"PSState.bist"}])"},
        AnswerCase{"state2", "FFFA", "0d", "000002", nullptr, "[]"},
        AnswerCase{"state6", "FFFA", "0d", "000006", nullptr, "[]"},
        AnswerCase{"stateHexLetter", "FFFA", "0d", "00000a", nullptr, "[]"},
        AnswerCase{"stateHundred", "FFFA", "0d", "000100", nullptr, "[]"},
        AnswerCase{"stateTooShort", "FFFA", "0d", "0001", nullptr, "[]"},
        AnswerCase{"features05", "FFFA", "1a", "0005", nullptr, kFeatures05},
        AnswerCase{"features1f", "FFFA", "1a", "001f", nullptr, kFeatures1f},
        AnswerCase{"features20", "FFFA", "1a", "0020", nullptr, kFeaturesNone},
        AnswerCase{"featuresWide", "FFFA", "1a", "00000000000000000001", nullptr,
                   features(true, false, false, false, false)},
        AnswerCase{"featuresBeyond64Bits", "FFFA", "1a", "00010000000000000001", nullptr,
                   kFeaturesNone},
        AnswerCase{"featuresEmpty", "FFFA", "1a", "00", nullptr, kFeaturesNone},
        AnswerCase{"featuresUnreadable", "FFFA", "1a", "00zz", nullptr, kFeaturesNone},
        AnswerCase{"weeklyReadHasNoHandler", "FFFA", "45", "00", nullptr, "[]"},
        AnswerCase{"unlistedStatus1", "FFFA", "1a", "01", nullptr, "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// One status record makes two reports in a fixed order: the next cycle under readPSState, here an
// object and not the text seen on FFFA, then the record itself. In the data 0078 is the cycle time
// 120, 00000e10 is 3600, 00000708 is 1800 and the closing 5a is water 90. In the temperature
// record 1c is 28. Records that are too short are dropped whole instead of being reported in part.
INSTANTIATE_TEST_SUITE_P(
    PwsCommands, AnswerTable,
    ::testing::Values(
        AnswerCase{"statusRecord", "FFF8", "07", "0002010003007800000e10000007080105005a", nullptr,
                   R"([{"success":"FFF8","command":"readPSState","value":{"water":90}},
                       {"success":"FFF8","command":"systemStatus07","value":{
                        "robotState":"scanning","pwsState":"on","pwsCloudStatus":"unknown",
                        "cleaningMode":{"cove":-1},
                        "cleaningCycle":{"cycleTime":120,"cycleStartTime":3600.0,
                                         "cycleStartTimeUTC":1800.0},
                        "isBusy":false,"nextCycle":{"water":90},"wifiRSSI":0,
                        "filterState":{"filterState":"empty","filterStateValue":0.0},
                        "isSmart":true}}])"},
        AnswerCase{"statusRecordTooShort", "FFF8", "07", "00020100030078", nullptr, "[]"},
        AnswerCase{"temperatureWithoutStamp", "FFF8", "09", "0001001c000100015180", nullptr,
                   R"([{"success":"FFF8","command":"temperature","value":{
                        "timeStamp":0,"temperature":28,"inWaterStatus":"true","measuring":true}}])"},
        AnswerCase{"temperatureTooShort", "FFF8", "09", "0001001c01", nullptr, "[]"},
        AnswerCase{"powerOnCleanModeHasNoHandler", "FFF8", "04", "00", nullptr, "[]"},
        AnswerCase{"timeZoneNameHasNoHandler", "FFF8", "c2", "00", nullptr, "[]"},
        AnswerCase{"statusByteRunsNoHandler", "FFF8", "07", "02", nullptr, "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts are hexadecimal with the high byte first: 012c is 256 + 44 = 300. An empty, signed or
// non-hexadecimal count gives no report at all, so it can't pass for a real zero. System data is
// handed on as its hexadecimal text, and an empty block is still reported.
INSTANTIATE_TEST_SUITE_P(
    HistoryUpload, AnswerTable,
    ::testing::Values(
        AnswerCase{"syncAmount", "FFFD", "05", "000007", nullptr,
                   R"([{"success":"FFFD","command":"syncDataAmount","value":7}])"},
        AnswerCase{"cyclesToUpload", "FFFD", "03", "00012c", nullptr,
                   R"([{"success":"FFFD","command":"numberOfCycleToUpload","value":300}])"},
        AnswerCase{"countNotHexadecimal", "FFFD", "05", "00xx", nullptr, "[]"},
        AnswerCase{"countWithSign", "FFFD", "05", "00-7", nullptr, "[]"},
        AnswerCase{"countEmpty", "FFFD", "03", "00", nullptr, "[]"},
        AnswerCase{"systemDataBlock", "FFFD", "04", "00a1b2c3", nullptr,
                   R"([{"success":"FFFD","command":"getSystemData","value":"a1b2c3"}])"},
        AnswerCase{"emptySystemDataBlock", "FFFD", "04", "00", nullptr,
                   R"([{"success":"FFFD","command":"getSystemData","value":""}])"},
        AnswerCase{"unlistedStatus3", "FFFD", "05", "03", nullptr, "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sends the same acknowledgement twice against one sent model. The first reports and clears it,
// the second finds nothing, so a repeated answer can't announce the same light setting again.
TEST(AnswerTableTest, LedAcknowledgementConsumesTheSentModel) {
    quellarion::testing::ScopedRuntime rt;
    auto link = quellarion::testing::FakeBLELinkState::install();
    link->tempLedModel = LedModel(std::string("2"), 50, true);
    AnswerRun run;
    run.run(answer("FFF7", "10", "00"));
    run.run(answer("FFF7", "10", "00"));
    EXPECT_EQ(run.delegate->reports.size(), 1u);
    EXPECT_FALSE(link->tempLedModel);
}

// Clearing must not depend on somebody listening. If the model stayed behind here, a later
// acknowledgement would report a setting that belongs to an older command.
TEST(AnswerTableTest, LedModelIsClearedEvenWhenTheDelegateIsGone) {
    quellarion::testing::ScopedRuntime rt;
    auto link = quellarion::testing::FakeBLELinkState::install();
    link->tempLedModel = LedModel(std::string("2"), 50, true);
    // Bypasses AnswerRun so that the other two arguments can be empty.
    AnswerDispatcher::dispatch(answer("FFF7", "10", "00"), {}, {});
    EXPECT_FALSE(link->tempLedModel);
}

}  // namespace
}  // namespace quellarion
