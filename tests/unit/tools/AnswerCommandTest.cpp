/*
 * Runs the frame tool's answer command in process and checks its exit status, output and error
 * text. Building and reading are tested against each other, against literal frames and against a
 * manifest of fixture files. Among the refusals, status 2 goes with arguments that are missing,
 * surplus or an option value that does not fit, and status 1 with hexadecimal text that makes no
 * whole frame or field.
 */
#include "AnswerCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "FrameTool.h"
#include "model/time/RobotTimeZoneStore.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

struct Run {
    int status;
    std::string out;
    std::string err;
};

Run run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = tools::runFrameTool(args, out, err);
    return {status, out.str(), err.str()};
}

// Malformed text gives a discarded value instead of an exception, so is_discarded() tells whether
// the output was JSON at all.
nlohmann::json parsed(const std::string& text) {
    return nlohmann::json::parse(text, nullptr, false);
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

TEST(AnswerCommandTest, BuildsAFrameThatReadsBack) {
    // The data given to --build begins with the status byte: 00 and the four letters of "home"
    // make length 0005. The byte sum is 1308, written as 051c.
    const auto built = run({"answer", "--build", "fffe", "c3", "00686f6d65"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(trimmed(built.out),
              "ab03fffec3000500686f6d65"
              "051c");
    const auto read = run({"answer", trimmed(built.out)});
    ASSERT_EQ(read.status, 0) << read.err;
    const auto j = parsed(read.out);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["outcome"], "handled");
    EXPECT_EQ(j["responses"],
              parsed(R"([{"success":"FFFE","command":"wifiSSID","value":"home"}])"));
}

TEST(AnswerCommandTest, FailureStatusReportsTheErrorAndStopsThere) {
    // Status byte 04 makes this a failure answer, yet the command itself exits with 0. The closing
    // 0000 is not the byte sum, which is 038f, and the frame is read all the same.
    const auto read = run({"answer", "ab:03:fffe:df:0001:04:0000"});
    ASSERT_EQ(read.status, 0) << read.err;
    const auto j = parsed(read.out);
    EXPECT_EQ(j["outcome"], "droppedByQueue");
    EXPECT_EQ(j["responses"], parsed(R"([{"error":"wifiParams","detail":"cantConnectToAWS"}])"));
}

TEST(AnswerCommandTest, RefusesWhatIsNotAWholeAnswer) {
    struct Row {
        std::vector<std::string> args;
        int status;
    };
    for (const Row& row :
         {Row{{"answer"}, 2}, Row{{"answer", "ab03fff8070005"}, 1},
          Row{{"answer", "ab03fff80700010g"}, 1}, Row{{"answer", "ab03fff8070001", "extra"}, 2},
          Row{{"answer", "ab03fff807000100", "--stored-zone=x"}, 2},
          Row{{"answer", "ab03fff807000100", "--stored-zone=5000"}, 2},
          Row{{"answer", "--build", "fff8", "7", "00"}, 1},
          Row{{"answer", "--build", "fff8", "07", "0"}, 1},
          Row{{"answer", "--build", "fff8", "07"}, 2}}) {
        const auto r = run(row.args);
        EXPECT_EQ(r.status, row.status) << row.args.back();
        EXPECT_TRUE(r.out.empty()) << row.args.back();
        EXPECT_FALSE(r.err.empty()) << row.args.back();
    }
}

TEST(AnswerCommandTest, LeavesTheKitsOwnStoreAlone) {
    testing::ScopedRuntime rt;
    // 60 and -300 differ, so an option value written through to the store would show in the last
    // check.
    RobotTimeZoneStore::store(60);
    const auto r = run({"answer", "ab03fff8070001000000", "--stored-zone=-300"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RobotTimeZoneStore::storedZone(), 60);
}

// Every fixture frame reads as its recorded report, and is the frame the
// builder makes from its line of the manifest.
TEST(AnswerCommandTest, FixturesReadAsRecorded) {
    const auto dir = std::filesystem::path(QUELLARION_TEST_FIXTURES_DIR) / "answers";
    std::ifstream manifest(dir / "answers.txt");
    ASSERT_TRUE(manifest) << dir;
    std::string line;
    int checked = 0;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string name, profile, command, data, option;
        // Fields are split at white space. Whatever follows the data is an option for the reading
        // run only; --build does not get it.
        fields >> name >> profile >> command >> data;
        std::vector<std::string> args{"answer"};
        std::ifstream hexFile(dir / (name + ".hex"));
        std::ifstream jsonFile(dir / (name + ".json"));
        ASSERT_TRUE(hexFile && jsonFile) << name;
        std::string hex((std::istreambuf_iterator<char>(hexFile)), {});
        std::string expected((std::istreambuf_iterator<char>(jsonFile)), {});
        EXPECT_EQ(trimmed(run({"answer", "--build", profile, command, data}).out), trimmed(hex))
            << name;
        args.push_back(trimmed(hex));
        while (fields >> option) {
            args.push_back(option);
        }
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(parsed(r.out), parsed(expected)) << name;
        ++checked;
    }
    // A manifest holding nothing but comments would otherwise pass without a single comparison.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace quellarion
