/*
 * Drives the frame tool in process, one argument list at a time, and checks exit status, output
 * and error text separately. Encoding is tested by decoding the result again and by comparing with
 * literal frames; the other tests cover refusals, the command list, the help and system data.
 * Loops over the command tables make a new command part of the tests without an edit here, with
 * encodeArgs() supplying a payload where one is needed.
 */
#include "FrameTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/commands/AppCommandMapping.h"
#include "protocol/commands/ApplicationCommand.h"
#include "protocol/frames/TextFrame.h"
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

// Removes one newline at most, so output ending in two would still fail a comparison with a
// literal frame.
std::string withoutNewline(std::string text) {
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// The payloads of the commands that need one.
std::vector<std::string> encodeArgs(CommandCase c) {
    // The result starts with the command's name; callers put "encode", and any options, in front
    // of it.
    const std::string name(caseName(c));
    switch (c) {
        case CommandCase::joystick:
            return {name, R"({"payload":{"direction":"forward","speed":75}})"};
        case CommandCase::led:
            return {name, R"({"payload":{"mode":"disco","intensity":40,"state":true}})"};
        case CommandCase::setInWatParams:
            return {name, R"({"payload":{"preHoldTime":60,"periodicInterval":20}})"};
        case CommandCase::cycleTime:
            return {name, R"({"payload":90})"};
        case CommandCase::navigateMethodCleanMode:
            return {name, R"({"payload":"spot"})"};
        case CommandCase::featureEnableDisable:
            return {name, R"({"payload":{"type":"fastMode","isEnabled":true}})"};
        case CommandCase::getSystemData:
            return {name, R"({"payload":2})"};
        case CommandCase::weeklyTimerSettings:
        case CommandCase::weeklySingleDay:
        case CommandCase::isRepeatMode:
            return {name,
                    R"({"payload":{"isInRepeatMode":false,"triggeredBy":1,"operations":[]}})"};
        case CommandCase::delaySettings:
            return {name, R"({"payload":{"triggeredBy":1}})"};
        case CommandCase::wifiParams:
            return {name, R"({"payload":{"ssid":"caf\u00e9","password":"pw","security":2}})"};
        // A new command that needs a payload lands here without one, and the round trip test then
        // fails on its exit status until a case is added above.
        default:
            return {name};
    }
}

// Every command the tool can frame decodes back to its own head, length and
// data, and the checksum after the frame is the one of the frame's bytes.
TEST(FrameToolTest, EncodedFramesDecodeBackToTheirFields) {
    testing::ScopedRuntime runtime;
    std::size_t decoded = 0;
    for (const auto& entry : kCommandTable) {
        auto args = encodeArgs(entry.command);
        args.insert(args.begin(), "encode");
        const auto encoded = run(args);
        // This entry of the table cannot be framed, so it has to be refused with a message and no
        // output.
        if (entry.command == CommandCase::getStatusRead) {
            EXPECT_NE(encoded.status, 0);
            EXPECT_EQ(encoded.out, "");
            EXPECT_NE(encoded.err, "");
            continue;
        }
        ASSERT_EQ(encoded.status, 0) << caseName(entry.command) << ": " << encoded.err;
        const std::string notification = withoutNewline(encoded.out);
        const bool noLengthField = entry.profile == ProfileNames::WriteParametersToPws ||
                                   entry.profile == ProfileNames::UploadBurnFirmware;
        if (noLengthField) {
            continue;  // frames without a length field
        }
        const auto fields = run({"decode", notification});
        ASSERT_EQ(fields.status, 0) << notification << ": " << fields.err;
        const auto j = nlohmann::json::parse(fields.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << fields.out;
        const auto hexStart = notification.find(':') + 1;
        // The digits start after the last "]:" in Command[LED]:ab03 and so on, which holds even if
        // the name contains a colon. A frame with another prefix, such as Network:, starts after
        // its first colon.
        const auto hex = notification.substr(notification.rfind("]:") == std::string::npos
                                                 ? hexStart
                                                 : notification.rfind("]:") + 2);
        // The last four digits are the checksum, which is not part of the bytes it sums.
        const auto bytes = dataFromHexString(hex.substr(0, hex.size() - 4));
        ASSERT_TRUE(bytes);
        EXPECT_EQ(j.value("sop", ""), "ab");
        EXPECT_EQ(j.value("profile", ""), hex.substr(4, 4));
        EXPECT_EQ(j.value("command", ""), hex.substr(8, 2));
        // Seven bytes come before the data: two at the start, two of profile, one of command and
        // two of length. For ab03fff710000301280302e3 that is 10 bytes without the checksum, so 3
        // of data.
        EXPECT_EQ(j.value("dataLength", -1), static_cast<int>(bytes->size()) - 7) << notification;
        EXPECT_EQ(j.value("checkSum", ""), TextFrame::Checksum(*bytes)) << notification;
        ++decoded;
    }
    // Guards against the two skips above quietly swallowing most of the table.
    EXPECT_GT(decoded, 60u);
}

TEST(FrameToolTest, BadInputIsRefusedWithAMessage) {
    // The rows cover a missing or unknown command, a name in the wrong case, JSON that does not
    // parse, values out of range such as hour 24, and frames shorter than their length field:
    // ab03fff8070005aa announces five data bytes and has one.
    const std::vector<std::vector<std::string>> rows{
        {},
        {"frobnicate"},
        {"encode"},
        {"encode", "Joystick"},
        {"encode", "joystick"},
        {"encode", "joystick", R"({"payload":{"direction":"left","speed":30}})"},
        {"encode", "joystick", "{not json"},
        {"encode", "systemStatus07", R"({"payload":1})"},
        {"encode", "systemStatus07", R"({"arguments":[]})"},
        {"encode", "laser", R"({"args":[{"laser":"on"}]})"},
        {"encode", "laser", R"({"args":[{"int":1,"byte":2}]})"},
        {"encode", "getSystemData", R"({"payload":3})"},
        {"encode", "cycleTime", R"({"payload":300})"},
        {"encode", "delaySettings", R"({"payload":{"hours":24,"minutes":0}})"},
        {"encode", "weeklyTimerSettings", R"({"payload":{"operations":[{"hours":8}]}})"},
        {"encode", "wifiParams", R"({"payload":{"ssid":7}})"},
        {"--now=abc", "encode", "realTimeClock"},
        {"decode"},
        {"decode", "ab03fff8"},
        {"decode", "ab03fff8070005aa"},
        {"decode", "Network:zz"},
        {"sysdata"},
    };
    for (const auto& args : rows) {
        const auto result = run(args);
        // The arguments are joined for the failure text because a row may be empty or hold one
        // word, so no fixed index would do.
        std::string line;
        for (const auto& a : args) {
            line += a + " ";
        }
        EXPECT_NE(result.status, 0) << line;
        // Output has to stay empty on a refusal, so that a script reading it cannot take a partial
        // frame for a result.
        EXPECT_EQ(result.out, "") << line;
        EXPECT_NE(result.err, "") << line;
    }
}

TEST(FrameToolTest, PayloadsFromJson) {
    testing::ScopedRuntime runtime;
    struct Row {
        std::vector<std::string> args;
        const char* text;
    };
    // In the wifiParams row the text lengths count UTF-8 bytes, not characters: 05 for 636166c3a9,
    // 03 for e282ac, then security 02, which makes 11 bytes, 000b. In the delaySettings row 14:05
    // appears as 0e05. Null args in the timeZone row give a frame of length 0000 with no data.
    const std::vector<Row> rows{
        {{"encode", "weeklySingleDay",
          R"({"payload":{"isInRepeatMode":true,"triggeredBy":3,"operations":[
              {"dayIndex":5,"hours":7,"minutes":15,"mode":"spot","isEnabled":true}]}})"},
         "Command[Weekly Single Day]:ab03fff947000700030501070f07031a"},
        {{"encode", "delaySettings",
          R"({"payload":{"triggeredBy":2,"hours":14,"minutes":5,"mode":"regular",
              "isEnabled":true}})"},
         "Command[Delay Settings]:ab03fff946000602ff010e05010408"},
        {{"encode", "led", R"({"payload":{"mode":"disco","intensity":40,"state":true}})"},
         "Command[LED]:ab03fff710000301280302e3"},
        {{"encode", "wifiParams",
          R"({"payload":{"ssid":"caf\u00e9","password":"\u20ac","security":2}})"},
         "Network:ab03fffecd000b05636166c3a903e282ac020833"},
        {{"encode", "laser", R"({"args":[{"laser":{"laser1":false,"laser2":true}}]})"},
         "Command[Laser]:ab03fff71200026401031d"},
        {{"encode", "timeZone", R"({"args":null})"}, "Command[Timezone]:ab03fffec20000036d"},
    };
    for (const auto& row : rows) {
        const auto result = run(row.args);
        EXPECT_EQ(result.status, 0) << row.args[1] << ": " << result.err;
        EXPECT_EQ(withoutNewline(result.out), row.text) << row.args[1];
    }
}

TEST(FrameToolTest, PinnedClockAndZone) {
    testing::ScopedRuntime runtime;
    // Both values would otherwise come from the surroundings and change the frame. 1704067200 is
    // 0x65920080, sent high byte first; -300 becomes fed4 in 16-bit two's complement, 65536 - 300
    // = 65236. The newline is part of the comparison.
    EXPECT_EQ(run({"--now=1704067200", "encode", "realTimeClock"}).out,
              "Command[RTC - Real Time Clock]:ab03fff909000465920080042a\n");
    EXPECT_EQ(run({"--zone=-300", "encode", "timeZone"}).out,
              "Command[Timezone]:ab03fffec20002fed40541\n");
}

TEST(FrameToolTest, SystemDataIsAListOf126Texts) {
    // 690 digits are 345 bytes. Byte 304 begins at digit 608, and the four digits put there, 0078,
    // are 120 with the high byte first, which is expected as text 112.
    std::string record(690, '0');
    record.replace(2 * 304, 4, "0078");
    const auto result = run({"sysdata", record});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto j = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), 126u);
    EXPECT_EQ(j[112], "120");
    EXPECT_EQ(run({"sysdata", ""}).status, 0);
}

// Every command appears once, with the profile its frame goes out under (the
// temperature request is built by the power supply's factory) and its byte,
// all hexadecimal in lower case.
TEST(FrameToolTest, ListNamesEveryCommandWithItsProfileAndByte) {
    testing::ScopedRuntime runtime;
    const auto result = run({"list"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::map<std::string, std::pair<std::string, std::string>> rows;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, profile, byte;
        // Columns are separated by tabs, since a name or value is taken whole up to the next one;
        // columns after the third are not looked at here.
        std::getline(fields, name, '\t');
        std::getline(fields, profile, '\t');
        std::getline(fields, byte, '\t');
        // emplace() does not replace an existing key, so a name listed twice shows as false.
        EXPECT_TRUE(rows.emplace(name, std::pair{profile, byte}).second) << name;
        for (char c : profile + byte) {
            EXPECT_FALSE(c >= 'A' && c <= 'F') << line;
        }
    }
    // Has to come before the lookups below: operator[] adds an empty row for a name that is
    // absent, which would change the size.
    EXPECT_EQ(rows.size(), kCommandCount);
    EXPECT_EQ(rows["temperature"], (std::pair<std::string, std::string>{"fff8", "09"}));
    EXPECT_EQ(rows["joystick"], (std::pair<std::string, std::string>{"fff7", "03"}));
    EXPECT_EQ(rows["wifiParams"], (std::pair<std::string, std::string>{"fffe", "cd"}));
    EXPECT_EQ(run({"list", "extra"}).status, 2);
}

// A public command name encodes as the internal command it is sent as, with
// that command's payload, and list pairs the two names.
TEST(FrameToolTest, PublicCommandNamesEncodeAsTheirInternalCommand) {
    testing::ScopedRuntime runtime;
    std::map<std::string, std::string> publicOf;  // internal name -> list's last column
    {
        const auto listed = run({"list"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) {
            // The internal name ends at the first tab and the public one starts after the last, so
            // columns between them do not matter.
            const auto first = line.find('\t');
            const auto last = line.rfind('\t');
            publicOf[line.substr(0, first)] = line.substr(last + 1);
        }
    }
    for (const auto command : kAllAppCommands) {
        const std::string name = caseName(command);
        const CommandCase internal = getRawCommand(command).kind();
        SCOPED_TRACE(name);
        auto args = encodeArgs(internal);
        // With three arguments in front, the command name is at index 3, which is the one replaced
        // below. The fixed clock and zone keep the two runs comparable; otherwise a second passing
        // between them could change a frame that carries the time.
        args.insert(args.begin(), {"--now=1700000000", "--zone=120", "encode"});
        const auto byInternal = run(args);
        args[3] = name;
        const auto byPublic = run(args);
        // Compared with the other run and not with 0: a command refused under its internal name
        // must be refused alike under its public one.
        EXPECT_EQ(byPublic.status, byInternal.status) << byPublic.err;
        EXPECT_EQ(byPublic.out, byInternal.out);
        // Each internal command has one public name in the list, so two public names sent as the
        // same internal command would fail here.
        EXPECT_EQ(publicOf[std::string(caseName(internal))], name);
    }
    // Only the kit sends the status request: no public name in the list.
    EXPECT_EQ(publicOf["systemStatus07"], "-");
    const auto unknown = run({"encode", "SetCleaningMode"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("public command name"), std::string::npos) << unknown.err;
}

// The help gives each command's text in one piece, the options and the notes
// on input after the last command.
TEST(FrameToolTest, HelpKeepsEachCommandsTextTogether) {
    const auto help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    // Positions in the order of the heads below. Index 6 is "Options:", which the checks further
    // down use by number, so a head added before it shifts that index. Each head begins with a
    // newline and therefore matches only at the start of a line.
    std::vector<std::size_t> at;
    for (const char* head :
         {"\n  encode COMMAND", "\n  decode HEX", "\n  sysdata HEX", "\n  list\n", "\n  answer HEX",
          "\n  answer --build", "\nOptions:", "\nHexadecimal input"}) {
        at.push_back(help.out.find(head));
        EXPECT_NE(at.back(), std::string::npos) << head;
    }
    // Ascending positions show that the sections come in the order listed.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    // Nothing that is not a command's own text sits between the commands:
    // every line up to the options is blank or indented under a command.
    std::istringstream lines(help.out.substr(at.front() + 1, at[6] - at.front()));
    // The text starts just after the newline of the first head and runs up to the one before
    // "Options:", so the first line read is the encode command's own.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.empty() || line.starts_with("  ")) << line;
    }
    // --now and --zone are described once, as options of every command.
    EXPECT_EQ(help.out.find("--now="), help.out.rfind("--now=", at[6]));
}

// Hexadecimal input is read with separators and in either case; a checksum
// that is not the sum of the frame's bytes is reported with exit status 1.
TEST(FrameToolTest, DecodeReadsSeparatorsAndChecksTheChecksum) {
    struct Row {
        const char* input;
        int status;
        const char* inErr;
    };
    // The first three rows are one frame with different separators and case; its byte sum is 739,
    // 0x2e3. The row ending in e4 is off by one. In the last row the 20 digits before the g are
    // good, and characters are counted from one, hence 21.
    const std::vector<Row> rows{
        {"Command[LED]:ab03fff710000301280302e3", 0, ""},
        {"AB:03:FF:F7:10:00:03:01:28:03:02:E3", 0, ""},
        {"ab 03-ff,f7 10\t00 03 01 28 03 02 e3", 0, ""},
        {"ab03fff71000030128030216", 1, "wrong checksum"},  // the answer's 16-bit form, wrong
        {"ab03fff710000301280302e4", 1, "wrong checksum"},
        {"ab03fff7100003012803", 1, "no checksum"},
        {"ab03fff7100003012803g2e3", 1, "character 21 ('g')"},
    };
    for (const auto& row : rows) {
        const auto result = run({"decode", row.input});
        EXPECT_EQ(result.status, row.status) << row.input << ": " << result.err;
        EXPECT_NE(result.err.find(row.inErr), std::string::npos) << row.input << ": " << result.err;
        // A checksum refusal still prints the decoded fields, so those rows are checked like the
        // good ones. The row with the bad digit is left out.
        if (row.status == 0 || std::string(row.inErr).find("checksum") != std::string::npos) {
            const auto j = nlohmann::json::parse(result.out, nullptr, false);
            ASSERT_TRUE(j.is_object()) << row.input;
            EXPECT_EQ(j.value("profile", ""), "fff7");
            EXPECT_EQ(j.value("data", ""), "012803");
        }
    }
}

// A refusal says which input, argument or field is at fault.
TEST(FrameToolTest, RefusalsNameWhatDoesNotFit) {
    testing::ScopedRuntime runtime;
    // Spliced into the raw JSON strings below, which are closed and reopened around them.
    const std::string longName(200, 'n');
    const std::string longPassword(100, 'p');
    struct Row {
        std::vector<std::string> args;
        const char* inErr;
    };
    // Characters in messages are counted from one and args entries from zero: in {"args": [1,} the
    // closing brace is character 13, while args[1] is the second entry. An unknown option is
    // refused both before the command and after it.
    const std::vector<Row> rows{
        {{"encode", "laser", R"({"args": [1,})"}, "at character 13"},
        {{"encode", "cycleTime", R"({"payload":300})"}, "the payload (300 minutes)"},
        {{"encode", "wifiParams",
          R"({"payload":{"ssid":")" + longName + R"(","password":")" + longPassword + R"("}})"},
         "ssid (200 bytes) and password (100 bytes)"},
        {{"encode", "wifiParams",
          R"({"payload":{"ssid":"a","password":"b"},"args":[{"bool":true}]})"},
         "args[0] is a bool where the command takes an int"},
        {{"encode", "wifiParams",
          R"({"payload":{"ssid":"a","password":"b"},"args":[{"int":300},{"int":1},{"text":"a"},{"text":"b"}]})"},
         "args[0] (an int) does not fit its field"},
        {{"encode", "laser", R"({"args":[{"laser":{"laser1":true}},{"colour":1}]})"},
         "args[1]: unknown argument kind"},
        {{"encode", "getStatusRead"}, "no packet factory"},
        {{"--verbose", "list"}, "unknown option \"--verbose\""},
        {{"decode", "--checksum", "ab"}, "unknown option \"--checksum\""},
        {{"answer", "--fast", "ab"}, "unknown option \"--fast\""},
        {{"sysdata", "00zz"}, "character 3 ('z')"},
        {{"sysdata", "000"}, "odd number"},
    };
    for (const auto& row : rows) {
        const auto result = run(row.args);
        EXPECT_NE(result.status, 0) << row.args[1];
        // Only a part of the message is compared, so the wording around it may change. args[1] is
        // usable in the failure text because each row has at least two arguments.
        EXPECT_NE(result.err.find(row.inErr), std::string::npos)
            << row.args[1] << ": " << result.err;
    }
}

}  // namespace
}  // namespace quellarion
