/*
 * Follows a log line from SDKLogger to the two places it can reach, the system log and the host's
 * log delegate. The system log is written during the call, while the delegate's copy waits on a
 * queue, so the tests call drain() before they look at what a delegate heard. The switch and the
 * delegate belong to the current runtime, and the fixture makes a new one for each test. Small
 * records with and without credentials serve as things to log, and the delegates either keep their
 * lines or throw.
 */
#include "foundation/SDKLogger.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "quellarion/QuellarionApp.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// Keeps the lines in the order they arrive, prefix included, so a test can compare the whole list.
class RecordingLogs final : public QuellarionLogsProtocol {
  public:
    void qelLogs(const std::string& log) override { lines.push_back(log); }
    std::vector<std::string> lines;
};

class LedLikeState final : public JSONAble {
  public:
    ValueMap toDict() const override {
        // ledEnable has no value and is left out of the dictionary, which is why the logged text
        // shows ledMode alone.
        return FieldTable().add("ledMode", 2).add("ledEnable", std::optional<int>{}).take();
    }
};

class UserLikeRecord final : public QelSerializeable {
  public:
    ValueMap toDict() const override {
        return ValueMap{{"email", "a@b.c"}, {"token", "tok-secret"}};
    }
    // This answer makes the logger write "<redacted>" in place of the dictionary. The token above
    // gives the test a text to search for.
    bool carriesCredentials() const override { return true; }
};

// Does not override carriesCredentials, so it shows that a record's fields are printed by default.
class PlainRecord final : public QelSerializeable {
  public:
    ValueMap toDict() const override { return ValueMap{{"state", "on"}}; }
};

class SDKLoggerTest : public ::testing::Test {
  protected:
    // Builds a new list on each call, so it shows the log as it stands at that moment. Subsystem
    // and category are dropped.
    std::vector<std::string> systemLines() {
        std::vector<std::string> out;
        for (const auto& l : rt.systemLog().lines()) {
            out.push_back(l.text);
        }
        return out;
    }
    testing::ScopedRuntime rt;
    // The fixture's pointer keeps the delegate alive, because the kit holds it weakly.
    std::shared_ptr<RecordingLogs> logs = std::make_shared<RecordingLogs>();
};

// The switch is not touched here, so this also shows that a new runtime starts with logging off.
// Draining first makes sure that no queued line is overlooked.
TEST_F(SDKLoggerTest, NothingIsWrittenWhileDebuggingIsOff) {
    QuellarionApp::setLogsDelegate(logs);
    SDKLogger::printLog("hello");
    SDKLogger::printLog(LedLikeState());
    rt.drain();
    EXPECT_TRUE(systemLines().empty());
    EXPECT_TRUE(logs->lines.empty());
}

TEST_F(SDKLoggerTest, EachLineGoesToTheSystemLogAndTheDelegateWithTheirPrefixes) {
    QuellarionApp::setIsDebugEnabled(true);
    QuellarionApp::setLogsDelegate(logs);
    SDKLogger::printLog("hello");
    SDKLogger::printLog(401);
    SDKLogger::printLog(LedLikeState());
    SDKLogger::printLog(PlainRecord());
    // The delegate hears on the main queue, not inside the caller's stack.
    EXPECT_TRUE(logs->lines.empty());
    rt.drain();
    // The texts without a prefix. The loop adds "PublicLogs: " for the system log and
    // "PublicLogs:: ", with two colons, for the delegate.
    const std::vector<std::string> expected = {"hello", "401", "LedLikeState: [\"ledMode\": 2]",
                                               "PlainRecord: [\"state\": on]"};
    // The loop indexes both lists, so the test has to stop if either has a different length.
    ASSERT_EQ(systemLines().size(), expected.size());
    ASSERT_EQ(logs->lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(systemLines()[i], "PublicLogs: " + expected[i]);
        EXPECT_EQ(logs->lines[i], "PublicLogs:: " + expected[i]);
    }
    EXPECT_EQ(rt.systemLog().lines()[0].subsystem, "PublicLogs");
    EXPECT_EQ(rt.systemLog().lines()[0].category, "quellarionSDK");
}

TEST_F(SDKLoggerTest, ARecordHoldingCredentialsIsLoggedByItsTypeNameOnly) {
    QuellarionApp::setIsDebugEnabled(true);
    QuellarionApp::setLogsDelegate(logs);
    SDKLogger::printLog(UserLikeRecord());
    rt.drain();
    ASSERT_EQ(logs->lines.size(), 1u);
    EXPECT_EQ(logs->lines[0], "PublicLogs:: UserLikeRecord: <redacted>");
    EXPECT_EQ(systemLines()[0].find("tok-secret"), std::string::npos);
}

TEST_F(SDKLoggerTest, TheDelegateIsHeldWeakly) {
    QuellarionApp::setIsDebugEnabled(true);
    QuellarionApp::setLogsDelegate(logs);
    std::weak_ptr<RecordingLogs> weak = logs;
    SDKLogger::printLog("before release");
    logs.reset();
    EXPECT_TRUE(weak.expired());  // the kit did not keep it alive
    rt.drain();                   // the queued line finds no delegate and is dropped
    EXPECT_EQ(QuellarionApp::logsDelegate(), nullptr);
    SDKLogger::printLog("after release");
    rt.drain();
    // Both lines reached the system log, as a missing delegate affects just the delegate's own
    // copy.
    EXPECT_EQ(systemLines().size(), 2u);
}

// The switch is read when printLog is called, not when the queue runs. It is on again by the time
// of drain(), so a check made there would let "two" through.
TEST_F(SDKLoggerTest, TheSwitchTakesEffectAtTheNextLine) {
    QuellarionApp::setLogsDelegate(logs);
    QuellarionApp::setIsDebugEnabled(true);
    SDKLogger::printLog("one");
    QuellarionApp::setIsDebugEnabled(false);
    SDKLogger::printLog("two");
    QuellarionApp::setIsDebugEnabled(true);
    SDKLogger::printLog("three");
    rt.drain();
    EXPECT_EQ(logs->lines, (std::vector<std::string>{"PublicLogs:: one", "PublicLogs:: three"}));
    EXPECT_TRUE(QuellarionApp::isDebugEnabled());
}

// Stores the line before it throws, so failed calls are counted too.
class ThrowingLogs final : public QuellarionLogsProtocol {
  public:
    void qelLogs(const std::string& log) override {
        lines.push_back(log);
        throw std::runtime_error("host bug");
    }
    std::vector<std::string> lines;
};

// A log delegate that throws hears each line once; its failure goes to the
// system log only (a line about it would reach it again), and logging goes on.
TEST_F(SDKLoggerTest, AThrowingDelegateIsContainedAndHearsEachLineOnce) {
    QuellarionApp::setIsDebugEnabled(true);
    auto throwing = std::make_shared<ThrowingLogs>();
    QuellarionApp::setLogsDelegate(throwing);
    SDKLogger::printLog("one");
    SDKLogger::printLog("two");
    rt.drain();
    // A second round would deliver anything the first one had queued, such as a repeated line or a
    // message about the failure.
    rt.drain();
    EXPECT_EQ(throwing->lines, (std::vector<std::string>{"PublicLogs:: one", "PublicLogs:: two"}));
    // Both lines come before both failures, because the delegate is not called until the queue is
    // drained.
    EXPECT_EQ(systemLines(),
              (std::vector<std::string>{"PublicLogs: one", "PublicLogs: two",
                                        "PublicLogs: host log delegate threw: host bug",
                                        "PublicLogs: host log delegate threw: host bug"}));
    QuellarionApp::setLogsDelegate(logs);
    SDKLogger::printLog("three");
    rt.drain();
    EXPECT_EQ(logs->lines, std::vector<std::string>{"PublicLogs:: three"});
    QuellarionApp::setIsDebugEnabled(false);
}

// The kit's log calls build their text only while logging is on: with the
// switch off the argument is never evaluated, with it on once, and the line is
// the one printLog writes.
TEST_F(SDKLoggerTest, KitLogBuildsTheLineOnlyWhileLoggingIsOn) {
    QuellarionApp::setLogsDelegate(logs);
    int built = 0;
    // Counts its own calls, which makes it visible whether the macro evaluated its argument.
    const auto line = [&built](const char* text) {
        ++built;
        return std::string(text);
    };
    KIT_LOG(line("off"));
    KIT_LOG(LedLikeState());
    EXPECT_EQ(built, 0);
    QuellarionApp::setIsDebugEnabled(true);
    KIT_LOG(line("on"));
    KIT_LOG(LedLikeState());
    // Just the call of line() counts; the LedLikeState line leaves the number at 1.
    EXPECT_EQ(built, 1);
    if (built > 0)
        KIT_LOG("one statement");  // a single statement, safe without braces
    else
        KIT_LOG("never");
    rt.drain();
    EXPECT_EQ(logs->lines, (std::vector<std::string>{"PublicLogs:: on",
                                                     "PublicLogs:: LedLikeState: [\"ledMode\": 2]",
                                                     "PublicLogs:: one statement"}));
}

// Each runtime has its own switch: one that logs makes no other log, and
// when it ends the others stay as they were.
TEST_F(SDKLoggerTest, TheSwitchIsEachRuntimesOwn) {
    QuellarionApp::setIsDebugEnabled(true);
    QuellarionApp::setLogsDelegate(logs);
    {
        // Becomes the current runtime with its own switch, which is off although the outer one is
        // on.
        testing::ScopedRuntime other;
        auto otherLogs = std::make_shared<RecordingLogs>();
        QuellarionApp::setLogsDelegate(otherLogs);
        EXPECT_FALSE(SDKLogger::isDebugEnabled());
        KIT_LOG("not in the other runtime");
        QuellarionApp::setIsDebugEnabled(true);
        KIT_LOG("in the other runtime");
        other.drain();
        EXPECT_EQ(otherLogs->lines,
                  (std::vector<std::string>{"PublicLogs:: in the other runtime"}));
    }
    // The outer runtime is current again and its switch is still on.
    EXPECT_TRUE(SDKLogger::isDebugEnabled());
    KIT_LOG("back");
    QuellarionApp::setIsDebugEnabled(false);
    KIT_LOG("off again");
    {
        testing::ScopedRuntime next;
        EXPECT_FALSE(SDKLogger::isDebugEnabled());
    }
    rt.drain();
    EXPECT_EQ(logs->lines, (std::vector<std::string>{"PublicLogs:: back"}));
}

}  // namespace
}  // namespace quellarion
