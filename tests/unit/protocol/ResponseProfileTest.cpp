/*
 * Checks how an answer travels from its status byte to a report. A recording subclass shows which
 * handlers a ResponseProfile runs, first through getOperationIdentifier and then through its
 * tables directly. The dispatcher cases then follow the whole path: find the profile by key, run
 * the error handler for the status, ask the queue, and only then run the command's handler.
 * Outcome, queue calls and reports together tell at which step an answer stopped.
 */
#include "protocol/answers/ResponseProfile.h"

#include <gtest/gtest.h>

#include "AnswerFakes.h"
#include "protocol/answers/SendWiFiParametersResponse.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using testing::answer;
using testing::AnswerRun;

// A parser whose tables record which handler ran.
class RecordingProfile final : public ResponseProfile {
  public:
    using ResponseProfile::ResponseProfile;
    // Handlers append here in the order they run, so a test can compare both which ran and what
    // data they got.
    std::vector<std::string> calls;

  protected:
    void buildIstructionDictionary() override {
        std::map<std::string, ParsingMethodTypes> t;
        // The lambdas hold a bare this pointer, which is valid only while the profile lives; a
        // handler copied out of the table must not outlive it.
        t.emplace("0e", ParsingMethodTypes::withArgs(
                            [this](const std::string& d) { calls.push_back("0e:" + d); }));
        t.emplace("01", ParsingMethodTypes::withoutArgs([this] { calls.push_back("01"); }));
        setInstructions(std::move(t));
    }
    void setErrorHandlers() override {
        std::map<std::uint8_t, ErrorHandler> t;
        t.emplace(3, [this] { calls.push_back("error3"); });
        // The class name is needed: this override hides the base function of the same name that
        // takes a table, so an unqualified call would not compile.
        ResponseProfile::setErrorHandlers(std::move(t));
    }
};

// The name also becomes the test's suffix, so it must be unique within the suite and made of
// letters and digits.
struct IdentifierCase {
    const char* name;
    std::string data;
    std::optional<std::uint8_t> errorACK;
    std::vector<std::string> calls;
};

// GoogleTest finds this by argument type and prints the case by name instead of dumping its bytes.
void PrintTo(const IdentifierCase& c, std::ostream* os) {
    *os << c.name;
}

// The leading :: matters: inside namespace quellarion, plain testing means quellarion::testing,
// where the fakes live.
class Identifiers : public ::testing::TestWithParam<IdentifierCase> {};

TEST_P(Identifiers, StatusByteBecomesErrorAckAndRunsItsHandler) {
    auto profile = ResponseProfile::make<RecordingProfile>({}, {});
    // Key and command come back exactly as given, mixed case included. Finding the identifier runs
    // at most an error handler, not the command's own, so calls holds nothing else.
    const auto id = profile->getOperationIdentifier(answer("FfF8", "0E", GetParam().data));
    EXPECT_EQ(id,
              (OperationIdentifier{"FfF8", "0E", OperationType::In, false, GetParam().errorACK}));
    EXPECT_EQ(profile->calls, GetParam().calls);
}

// Only the first byte counts: 0312 gives error 3 and ignores 12. A status without a handler, 08,
// is still returned as an error, while 00, odd-length, empty or unreadable data gives none. So 031
// does not run error3 although it starts with 03.
INSTANTIATE_TEST_SUITE_P(
    Statuses, Identifiers,
    ::testing::Values(IdentifierCase{"statusZero", "00", std::nullopt, {}},
                      IdentifierCase{"statusWithHandler", "0312", 3, {"error3"}},
                      IdentifierCase{"statusWithoutHandler", "08", 8, {}},
                      IdentifierCase{"oddData", "031", std::nullopt, {}},
                      IdentifierCase{"noData", "", std::nullopt, {}},
                      IdentifierCase{"statusNotHexadecimal", "zz03", std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The tables are the subclass's own (built after construction, where the
// subclass's overrides run): its keys, and handlers that reach the subclass.
TEST(ResponseProfileTest, MakeBuildsTheSubclassTables) {
    auto profile = ResponseProfile::make<RecordingProfile>({}, {});
    std::vector<std::string> keys;
    for (const auto& entry : profile->instructions()) {
        keys.push_back(entry.first);
    }
    // The table is a std::map, so the keys come out sorted although 0e was added first.
    EXPECT_EQ(keys, (std::vector<std::string>{"01", "0e"}));
    ASSERT_EQ(profile->errorHandlers().count(3), 1u);
    profile->errorHandlers().at(3)();
    EXPECT_EQ(profile->calls, (std::vector<std::string>{"error3"}));
}

TEST(ResponseProfileTest, HandlerKindsReceiveTheDataAfterTheStatusByte) {
    auto profile = ResponseProfile::make<RecordingProfile>({}, {});
    // Empty data still reaches a handler that takes an argument, as "0e:" shows; a handler without
    // arguments runs and the data is dropped.
    profile->instructions().at("0e").run("");
    profile->instructions().at("0e").run("c4");
    profile->instructions().at("01").run("ignored");
    EXPECT_EQ(profile->calls, (std::vector<std::string>{"0e:", "0e:c4", "01"}));
}

TEST(ResponseProfileTest, ReportsAreDroppedWhenTheDelegateIsGone) {
    quellarion::testing::ScopedRuntime rt;
    auto delegate = std::make_shared<quellarion::testing::FakeDelegate>();
    // A weak pointer does not count as an owner, so it can show that the delegate really died at
    // the reset below.
    const std::weak_ptr<quellarion::testing::FakeDelegate> watch = delegate;
    auto profile = ResponseProfile::make<SendWiFiParametersResponse>({}, delegate);
    profile->wifiSSID("686f6d65");
    EXPECT_EQ(delegate->reports.size(), 1u);  // alive, it hears the report
    delegate.reset();
    EXPECT_TRUE(watch.expired());   // the profile does not keep its delegate alive
    profile->wifiSSID("686f6d65");  // nothing to report to, and no crash
}

// The last two numbers pin the order of steps: queueCalls counts the answers the queue was asked
// about, reports those the delegate heard.
struct DispatchCase {
    const char* name;
    AckArgs answer;
    bool queueDrops;
    AnswerDispatcher::Outcome outcome;
    std::size_t queueCalls;
    std::size_t reports;
};

void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.name;
}

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, AnswerPath) {
    quellarion::testing::ScopedRuntime rt;
    AnswerRun run;
    // The queue has to be told to drop before the run, since it decides during the dispatch.
    run.queue->drop = GetParam().queueDrops;
    EXPECT_EQ(run.run(GetParam().answer), GetParam().outcome);
    EXPECT_EQ(run.queue->seen.size(), GetParam().queueCalls);
    EXPECT_EQ(run.delegate->reports.size(), GetParam().reports);
}

using O = AnswerDispatcher::Outcome;
// Keys match in either case, commands do not: fffe finds its profile, but C3 misses the handler
// for c3. Rows without a profile show 0 queue calls, so the queue is not asked about them. Rows
// without a handler show 1, so the queue is asked before the outcome is noHandler.
INSTANTIATE_TEST_SUITE_P(
    Answers, Dispatch,
    ::testing::Values(
        DispatchCase{"handled", answer("FFFE", "c3", "0041"), false, O::handled, 1, 1},
        DispatchCase{"lowerCaseKey", answer("fffe", "c3", "0041"), false, O::handled, 1, 1},
        DispatchCase{"commandCaseCounts", answer("FFFE", "C3", "0041"), false, O::noHandler, 1, 0},
        DispatchCase{"queueDrops", answer("FFFE", "c3", "0041"), true, O::droppedByQueue, 1, 0},
        // The error handler runs before the queue decides.
        DispatchCase{"errorThenDropped", answer("FFFE", "df", "04"), true, O::droppedByQueue, 1, 1},
        DispatchCase{"firmwareProfile", answer("FFFB", "01", "00"), false, O::noResponseProfile, 0,
                     0},
        DispatchCase{"statusProfile", answer("FFFC", "01", "00"), false, O::noResponseProfile, 0,
                     0},
        DispatchCase{"productionProfile", answer("FFFF", "fc", "00"), false, O::noResponseProfile,
                     0, 0},
        DispatchCase{"unknownKey", answer("ABCD", "01", "00"), false, O::noResponseProfile, 0, 0},
        DispatchCase{"robotWriteReadsNothing", answer("FFE9", "01", "02"), false, O::noHandler, 1,
                     0},
        DispatchCase{"robotReadReadsNothing", answer("FFEA", "0a", "00"), false, O::noHandler, 1,
                     0}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty queue pointer is a valid argument: there is nobody to drop the answer, so it goes on to
// its handler and gives the one report.
TEST(ResponseProfileTest, WithoutQueueEveryAnswerGoesToItsHandler) {
    quellarion::testing::ScopedRuntime rt;
    auto delegate = std::make_shared<quellarion::testing::FakeDelegate>();
    EXPECT_EQ(AnswerDispatcher::dispatch(answer("FFFE", "c3", "0041"), {}, delegate), O::handled);
    EXPECT_EQ(delegate->reports.size(), 1u);
}

}  // namespace
}  // namespace quellarion
