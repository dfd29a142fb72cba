// The status bytes that the answer parsers turn into error reports: the
// reported error, its status and the logged line.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "AnswerFakes.h"
#include "quellarion/QuellarionApp.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using quellarion::testing::answer;
using quellarion::testing::AnswerRun;

// The status is kept as a number and becomes two hex digits of the fake answer, so decimal and hex
// values can be mixed in the tables: 10 is sent as "0a" and 0x50 as "50".
struct ErrorCase {
    const char* profile;
    const char* command;
    std::uint8_t status;
    Errors::Kind kind;
    const char* description;  // the status's description; empty: no status
    const char* logLine;      // empty: nothing logged
};

// googletest finds this overload by argument type and uses it to print the parameter of a failing
// row. The cast to int matters because a uint8_t would be streamed as a character.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.profile << " status " << int(c.status);
}

class ErrorTable : public ::testing::TestWithParam<ErrorCase> {};

// Each row sends one answer made of the status byte and the fixed bytes 0102, then checks the
// single report that reaches the delegate and the lines in the runtime's system log.
TEST_P(ErrorTable, ReportsTheStatusAndLogsItsLine) {
    quellarion::testing::ScopedRuntime rt;
    QuellarionApp::setIsDebugEnabled(true);
    const auto& c = GetParam();
    AnswerRun run;
    run.queue->dropFailed = true;
    // Room for two hex digits and the terminating null; a uint8_t never needs more.
    char status[3];
    std::snprintf(status, sizeof status, "%02x", c.status);
    run.run(answer(c.profile, c.command, std::string(status) + "0102"));
    // The fatal assertion ends the test here if there is no report, so the index below is not
    // reached on an empty list.
    ASSERT_EQ(run.delegate->reports.size(), 1u);
    const auto& error = run.delegate->reports[0].error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), c.kind);
    // An empty description skips this block, so such a row checks only the error kind.
    if (*c.description) {
        ASSERT_TRUE(error->status());
        EXPECT_EQ(error->status()->description(), c.description);
    }
    std::string logged;
    for (const auto& line : rt.systemLog().lines()) {
        logged += line.text + "\n";
    }
    // A non-empty logLine is matched as a substring of all the lines joined together; an empty one
    // demands that nothing at all was logged.
    if (*c.logLine) {
        EXPECT_NE(logged.find(c.logLine), std::string::npos) << logged;
    } else {
        EXPECT_EQ(logged, "");
    }
    QuellarionApp::setIsDebugEnabled(false);
}

using K = Errors::Kind;
INSTANTIATE_TEST_SUITE_P(
    PwsWrites, ErrorTable,
    ::testing::Values(
        ErrorCase{"FFF9", "45", 1, K::writeParametersToPwsError,
                  "StatusCode: -144 - Write to PWS Response - RC CRC ERROR", "RC CRC ERROR"},
        ErrorCase{"FFF9", "46", 3, K::writeParametersToPwsError, "", "Packet Send To Soon Error"},
        ErrorCase{"FFF9", "47", 4, K::writeParametersToPwsError, "", "Invalid CMD Error"},
        ErrorCase{"FFF9", "0b", 5, K::writeParametersToPwsError, "", "Robot ACK TIMEOUT"},
        ErrorCase{"FFF9", "45", 0x50, K::writeParametersToPwsError, "", "Robot ACK"},
        ErrorCase{"FFF9", "45", 0x51, K::writeParametersToPwsError,
                  "StatusCode: -139 - Write to PWS Response - Robot NACK Error", "Robot NACK"},
        ErrorCase{"FFF9", "45", 8, K::writeParametersToPwsError, "", "Robot None Nack 2 Error"},
        ErrorCase{"FFF9", "45", 9, K::writeParametersToPwsError, "", "Robot ACK Bad CSM 2 Error"},
        ErrorCase{"FFF9", "45", 10, K::writeParametersToPwsError, "", "Wait Error"},
        ErrorCase{"FFF9", "45", 11, K::writeParametersToPwsError, "", "Failed Wait Flash Error"},
        ErrorCase{"FFF9", "45", 12, K::writeParametersToPwsError, "", "Invalid Data Error"}));

// Both rows leave the log text empty, so any logged line makes them fail, even with debug enabled.
INSTANTIATE_TEST_SUITE_P(Network, ErrorTable,
                         ::testing::Values(ErrorCase{"FFFE", "df", 4, K::wifiParams, "", ""},
                                           ErrorCase{"FFF7", "0a", 1, K::resetFilterIndicator, "",
                                                     ""}));

}  // namespace
}  // namespace quellarion
