/*
 * Exercises the small text and map helpers: merging, query encoding, the app name, date reading
 * and the character whitelist. Most tests walk a table of inputs and expected results, with
 * SCOPED_TRACE naming the row that failed. The date tests share a fixture because getDate depends
 * on the process-wide TZ variable; it starts each of them in UTC and restores the earlier zone, so
 * later tests are not affected. The app name test instead builds a fresh runtime for each row.
 */
#include "foundation/AppName.h"
#include "foundation/DateFormat.h"
#include "foundation/Dictionary.h"
#include "foundation/QueryEncoding.h"
#include "foundation/TextCleaning.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::string_literals;

// "a" goes from 0 to 1, "b" stays, and "c" arrives as a key with a null value, which is different
// from having no "c" at all. The source map must come out unchanged.
TEST(DictionaryMergeTest, LaterEntriesReplaceAndValuelessEntriesStay) {
    ValueMap into{{"a", 0}, {"b", 2}};
    const ValueMap other{{"a", 1}, {"c", Value()}};
    merge(into, other);
    EXPECT_EQ(into, (ValueMap{{"a", 1}, {"b", 2}, {"c", Value()}}));
    ASSERT_TRUE(into.contains("c"));
    EXPECT_TRUE(into.find("c")->isNull());
    EXPECT_EQ(into.keys(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(other, (ValueMap{{"a", 1}, {"c", Value()}}));
}

TEST(QueryValueTest, AllowsQueryCharactersButAmpersandAndPlus) {
    const std::string allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$'()*,;=:@/?";
    for (int c = 0; c < 256; ++c) {
        const bool expected = c != 0 && allowed.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(isQueryValueAllowed(static_cast<unsigned char>(c)), expected) << "byte " << c;
    }
}

TEST(QueryValueTest, PercentEncodesEveryOtherByte) {
    struct Case {
        std::string value;
        std::optional<std::string> expected;
    };
    // Encoding works byte by byte, so an accented letter of two bytes gives two escapes, C3 A9
    // becoming %C3%A9. "=" stays as it is, while "%" turns into %25. The s suffix keeps the NUL
    // inside "a\0b", where a plain literal would end. Empty text encodes to empty text and is not
    // a failure.
    const std::vector<Case> cases = {
        {"", ""},
        {"user+tag@mail.com", "user%2Btag@mail.com"},
        {"a&b=c", "a%26b=c"},
        {"two words", "two%20words"},
        {"100%#[]", "100%25%23%5B%5D"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {"a\0b"s, "a%00b"},
        {"tab\there\n", "tab%09here%0A"},
        // Text that is not valid UTF-8 cannot be encoded.
        {"\xFF", std::nullopt},
        {"ab\x80", std::nullopt},
        {"\xC0\xAF", std::nullopt},          // overlong "/"
        {"\xE2\x82", std::nullopt},          // cut short
        {"\xED\xA0\x80", std::nullopt},      // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt},  // beyond U+10FFFF
        {"\xC3(", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(percentEncodeQueryValue(c.value), c.expected);
    }
}

TEST(AppNameTest, ReadsTheBundleNameWhenItIsText) {
    struct Case {
        std::string name;
        ValueMap info;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"text", {{"CFBundleName", "Pool Buddy"}}, "Pool Buddy"},
        {"missing", {{"CFBundleIdentifier", "com.example"}}, ""},
        {"number", {{"CFBundleName", 7}}, ""},
        {"valueless", {{"CFBundleName", Value()}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedRuntime rt;
        rt.bundle().setHostInfo(c.info);
        EXPECT_EQ(appName(), c.expected);
    }
}

// Runs each test in a fixed device zone and puts the previous one back.
class GetDateTest : public ::testing::Test {
  protected:
    // Saves the zone before changing it. The text is copied into the string, because the pointer
    // from getenv may not survive the later setenv.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) {
            m_previous = tz;
        }
        setZone("UTC0");
    }
    void TearDown() override {
        // An absent TZ is restored as absent; setting it to an empty string would be a different
        // state.
        if (m_previous) {
            setenv("TZ", m_previous->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The C library keeps its own reading of TZ, so it must be told to read it again.
        tzset();
    }
    static void setZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    // Turns a date into milliseconds since the epoch so that rows can state plain integers; no
    // date stays distinct from 0, the epoch itself.
    static std::optional<std::int64_t> millis(std::string_view text, std::string_view format) {
        const auto date = getDate(text, format);
        if (!date) {
            return std::nullopt;
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch())
            .count();
    }

  private:
    std::optional<std::string> m_previous;
};

constexpr std::int64_t kMay6 = 1683356889;  // 2023-05-06 07:08:09 UTC
constexpr const char* kHistoryFormat = "yyyy-MM-dd'T'HH:mm:ss.SSSZ";

TEST_F(GetDateTest, ReadsPatternsInTheDeviceZone) {
    struct Case {
        std::string zone;
        std::string text;
        std::string format;
        std::int64_t expectedMillis;
    };
    // POSIX zone strings count hours west of UTC, so XYZ-3 lies three hours east and 07:08:09
    // there is 04:08:09 UTC. The fraction is read as a decimal: .5 is 500 ms, not 5. Inside
    // quotes, a doubled quote stands for one apostrophe. Noon in the CET zone is 10:00 UTC in July
    // and 11:00 UTC in January.
    const std::vector<Case> cases = {
        {"UTC0", "2023-05-06 07:08:09", "yyyy-MM-dd HH:mm:ss", kMay6 * 1000},
        {"XYZ-3", "2023-05-06 07:08:09", "yyyy-MM-dd HH:mm:ss", (kMay6 - 3 * 3600) * 1000},
        {"UTC0", "06/05/2023", "dd/MM/yyyy", 1683331200LL * 1000},
        {"UTC0", "2024-02-29", "yyyy-MM-dd", 1709164800LL * 1000},
        {"UTC0", "2023-05-06T07:08:09.123", "yyyy-MM-dd'T'HH:mm:ss.SSS", kMay6 * 1000 + 123},
        {"UTC0", "2023-05-06T07:08:09.5", "yyyy-MM-dd'T'HH:mm:ss.SSS", kMay6 * 1000 + 500},
        {"UTC0", "at 07:08:09 o'clock on 2023-05-06", "'at' HH:mm:ss 'o''clock on' yyyy-MM-dd",
         kMay6 * 1000},
        {"UTC0", "20230506070809", "yyyyMMddHHmmss", kMay6 * 1000},
        // Summer time follows the zone's rules.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2023-07-01 12:00", "yyyy-MM-dd HH:mm", 1688205600LL * 1000},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2023-01-01 12:00", "yyyy-MM-dd HH:mm", 1672570800LL * 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone + " " + c.text);
        setZone(c.zone.c_str());
        EXPECT_EQ(millis(c.text, c.format), c.expectedMillis);
    }
}

TEST_F(GetDateTest, AZoneInTheTextOverridesTheDeviceZone) {
    // This zone matches none of the offsets in the rows, so a result that used it would be wrong
    // in each row.
    setZone("XYZ-3");
    struct Case {
        std::string text;
        std::int64_t expectedMillis;
    };
    // The rows all name the same instant: 09:08:09 minus 2 hours and 02:38:09 plus 4:30 are both
    // 07:08:09 UTC.
    const std::vector<Case> cases = {
        {"2023-05-06T07:08:09.123Z", kMay6 * 1000 + 123},
        {"2023-05-06T07:08:09.123+0000", kMay6 * 1000 + 123},
        {"2023-05-06T09:08:09.123+0200", kMay6 * 1000 + 123},
        {"2023-05-06T09:08:09.123+02:00", kMay6 * 1000 + 123},
        {"2023-05-06T02:38:09.123-0430", kMay6 * 1000 + 123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(millis(c.text, kHistoryFormat), c.expectedMillis);
    }
}

TEST_F(GetDateTest, TextThatDoesNotMatchTheWholePatternGivesNoDate) {
    struct Case {
        std::string text;
        std::string format;
    };
    // Matching covers the whole text and the whole pattern, so a trailing blank or an unread "HH"
    // fails. Numbers that parse must also exist: 2023-02-29 is refused because 2023 is no leap
    // year, and so are hour 24 and minute 60. A clock counting nanoseconds in 64 bits ends in
    // 2262, far before the year 4654.
    const std::vector<Case> cases = {
        {"", "yyyy-MM-dd"},
        {"2023-05-06 ", "yyyy-MM-dd"},
        {"2023-05-06", "yyyy-MM-dd HH"},
        {"2023/05/06", "yyyy-MM-dd"},
        {"2023-5x-06", "yyyy-MM-dd"},
        {"2023-13-01", "yyyy-MM-dd"},
        {"2023-00-01", "yyyy-MM-dd"},
        {"2023-02-29", "yyyy-MM-dd"},
        {"2023-04-31", "yyyy-MM-dd"},
        {"2023-05-06 24:00", "yyyy-MM-dd HH:mm"},
        {"2023-05-06 23:60", "yyyy-MM-dd HH:mm"},
        {"2023-05-06X07", "yyyy-MM-dd'T'HH"},
        {"2023-05-06T07:08:09.123", kHistoryFormat},       // zone missing
        {"2023-05-06T07:08:09.123+2", kHistoryFormat},     // zone cut short
        {"2023-05-06T07:08:09.123+2500", kHistoryFormat},  // no such offset
        {"2023-05-06", "yyyy-MM-dd'T"},                    // unterminated quote
        {"Sat 2023", "EEE yyyy"},                          // a field the kit never reads
        {"23-05-06", "yy-MM-dd"},
        {"2023 1234567890123", "yyyy SSSSSSSSSSSSS"},
        {"4654-05-06T07:08:09.123+02:00", kHistoryFormat},  // beyond the clock's range
        {"4654-05-06", "yyyy-MM-dd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.format);
        EXPECT_FALSE(getDate(c.text, c.format).has_value());
    }
}

TEST(CleanTest, KeepsOnlyTheWhitelist) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Characters outside the whitelist are dropped, not replaced, so "v3:4" closes up to "v34".
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // "\x81" followed directly by "e" would be read as one number.
    const std::vector<Case> cases = {
        {"Robot 12, v3:4", "Robot 12 v34"},
        {"a+b-c=(d).e!f_g/h", "a+b-c=(d).e!f_g/h"},
        {"caf\xC3\xA9 ok", "caf ok"},  // every byte of the accented letter goes
        {"\xF0\x9F\x98\x80x", "x"},
        {"tab\tline\n\0end"s, "tablineend"},
        {"#$%&*:;<>?@[]^`{|}~'\"", ""},
        {"", ""},
        {"KKkk", "KKkk"},
        // Characters are compared whole: an "e" with a combining accent goes
        // with its accent, a flag of two code points goes whole.
        {"cafe\xCC\x81 ok", "caf ok"},
        {"e\xCC\x81"
         "e",
         "e"},
        {"a\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
         "b",
         "ab"},
        // Text that is not UTF-8 keeps its ASCII bytes only.
        {"ab\xC3\xC3"
         "cd",
         "abcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(clean(c.text), c.expected);
    }
}

}  // namespace
}  // namespace quellarion
