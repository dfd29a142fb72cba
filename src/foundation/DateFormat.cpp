/*
 * Parses a date by walking the pattern and the text side by side. Each run of equal pattern
 * letters goes to readField(), which advances the shared text position and fills one member of
 * DateFields; other pattern characters must appear literally in the text. Once both are used up,
 * getDate() checks the ranges of the collected fields. It then converts them by calendar
 * arithmetic if a zone was read, or through the C library's local time if not. Any mismatch along
 * the way ends the parse with an absent result.
 */
#include "foundation/DateFormat.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace quellarion {

namespace {

// The initial values stand for fields the pattern does not name, so "HH:mm" alone yields a time on
// 1970-01-01. A field that occurs twice keeps its later value.
struct DateFields {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    std::optional<int> zoneOffsetSeconds;  // set by a zone field; else the device's zone
};

// Compares ASCII ranges directly, so the result does not depend on the locale; other bytes in a
// pattern are treated as literals.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads between 1 and maxDigits decimal digits at pos.
std::optional<int> readNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits,
                              std::size_t* digitsRead = nullptr) {
    // Stopping at maxDigits is what separates adjoining fields: with "yyyyMMdd", "20240131" splits
    // into 2024, 01 and 31. Callers ask for nine digits at most, and 999999999 still fits an int.
    std::size_t count = 0;
    int value = 0;
    while (count < maxDigits && pos < text.size() && isDigit(text[pos])) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    if (count == 0) {
        return std::nullopt;
    }
    if (digitsRead) {
        *digitsRead = count;
    }
    return value;
}

// "Z" for UTC, or a sign and hours with optional minutes (+0200, +02:00, +02).
std::optional<int> readZone(std::string_view text, std::size_t& pos) {
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
        return 0;
    }
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) {
        return std::nullopt;
    }
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    std::size_t digits = 0;
    const auto hours = readNumber(text, pos, 2, &digits);
    // The digit count is checked as well as the value, so "+2" is refused while "+02" passes.
    if (!hours || digits != 2 || *hours > 23) {
        return std::nullopt;
    }
    int minutes = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
    }
    if (pos < text.size() && isDigit(text[pos])) {
        const auto m = readNumber(text, pos, 2, &digits);
        if (!m || digits != 2 || *m > 59) {
            return std::nullopt;
        }
        minutes = *m;
    }
    // Seconds east of UTC: "-0330" gives -(3 * 3600 + 30 * 60) = -12600.
    return sign * (*hours * 3600 + minutes * 60);
}

// One run of equal pattern letters.
bool readField(char letter, std::size_t width, std::string_view text, std::size_t& pos,
               DateFields& f) {
    std::optional<int> v;
    switch (letter) {
        case 'y':
            // The pattern must say exactly "yyyy", though the text may supply fewer digits.
            if (width != 4) {
                return false;
            }
            v = readNumber(text, pos, 4);
            if (v) {
                f.year = *v;
            }
            return v.has_value();
        case 'M':
        case 'd':
        case 'H':
        case 'm':
        case 's':
            // Only the width of the pattern is fixed; "7" is accepted for "MM". Ranges are left to
            // getDate(), because the length of a month depends on fields that may not have been
            // read yet.
            if (width != 2) {
                return false;
            }
            v = readNumber(text, pos, 2);
            if (!v) {
                return false;
            }
            switch (letter) {
                case 'M':
                    f.month = *v;
                    break;
                case 'd':
                    f.day = *v;
                    break;
                case 'H':
                    f.hour = *v;
                    break;
                case 'm':
                    f.minute = *v;
                    break;
                default:
                    f.second = *v;
                    break;
            }
            return true;
        case 'S': {
            // Fractions of a second: the digits read are the leading decimals.
            if (width > 9) {
                return false;
            }
            std::size_t digits = 0;
            v = readNumber(text, pos, width, &digits);
            if (!v) {
                return false;
            }
            // Scales to milliseconds by the number of digits actually read: "5" becomes 500, while
            // "123456" is cut to 123 without rounding.
            long scaled = *v;
            for (std::size_t k = digits; k < 3; ++k) {
                scaled *= 10;
            }
            for (std::size_t k = 3; k < digits; ++k) {
                scaled /= 10;
            }
            f.millisecond = static_cast<int>(scaled);
            return true;
        }
        case 'Z':
            // One, two or three Z's mean the same; readZone() accepts all its notations for each.
            if (width > 3) {
                return false;
            }
            f.zoneOffsetSeconds = readZone(text, pos);
            return f.zoneOffsetSeconds.has_value();
        default:
            // A pattern letter the kit never uses: nothing can match it.
            return false;
    }
}

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must already be known to lie in 1 to 12, since it indexes the array.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March here, so January and February belong to the year before and the
    // leap day comes last.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down; January
    // of year 0 reaches this as -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, starting at 0. May 1 gives (153 * 2 + 2) / 5 = 61, the days of
    // March and April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, so
    // that 1970-01-01 comes out as 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> getDate(std::string_view from,
                                                             std::string_view format) {
    DateFields f;
    std::size_t pos = 0;
    std::size_t i = 0;
    // Takes one expected character of the text.
    auto consume = [&](char expected) {
        if (pos >= from.size() || from[pos] != expected) {
            return false;
        }
        ++pos;
        return true;
    };
    while (i < format.size()) {
        const char c = format[i];
        if (isLetter(c)) {
            std::size_t width = 1;
            // The whole run is one field, so its length reaches readField() as the width.
            while (i + width < format.size() && format[i + width] == c) {
                ++width;
            }
            if (!readField(c, width, from, pos, f)) {
                return std::nullopt;
            }
            i += width;
        } else if (c == '\'') {
            // This has to be tested before a quoted section is opened, or '' would be read as an
            // empty quotation.
            if (i + 1 < format.size() && format[i + 1] == '\'') {
                // '' is one apostrophe
                if (!consume('\'')) {
                    return std::nullopt;
                }
                i += 2;
                continue;
            }
            // Quoted literal text up to the closing quote ('' inside is an apostrophe).
            ++i;
            while (true) {
                if (i >= format.size()) {
                    return std::nullopt;  // unterminated quote
                }
                if (format[i] == '\'') {
                    if (i + 1 < format.size() && format[i + 1] == '\'') {
                        if (!consume('\'')) {
                            return std::nullopt;
                        }
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (!consume(format[i])) {
                    return std::nullopt;
                }
                ++i;
            }
        } else {
            if (!consume(c)) {
                return std::nullopt;
            }
            ++i;
        }
    }
    // Text left over after the pattern is a mismatch, not ignored.
    if (pos != from.size()) {
        return std::nullopt;
    }
    // The month is tested before daysInMonth() uses it as an index, so the order of these
    // conditions matters. Hours, minutes and seconds need no lower bound because readNumber()
    // takes no sign. A leap second (60) is refused.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month) ||
        f.hour > 23 || f.minute > 59 || f.second > 59) {
        return std::nullopt;
    }

    std::time_t seconds = 0;
    if (f.zoneOffsetSeconds) {
        const std::int64_t days =
            daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
        // Subtracting the offset turns zone time into UTC: 1970-01-01 02:00 at +02:00 is 7200 -
        // 7200 = 0.
        seconds = static_cast<std::time_t>(days * 86400 + f.hour * 3600 + f.minute * 60 + f.second -
                                           *f.zoneOffsetSeconds);
    } else {
        std::tm tm{};
        // std::tm counts years from 1900 and months from 0.
        tm.tm_year = f.year - 1900;
        tm.tm_mon = f.month - 1;
        tm.tm_mday = f.day;
        tm.tm_hour = f.hour;
        tm.tm_min = f.minute;
        tm.tm_sec = f.second;
        tm.tm_isdst = -1;  // the device's zone decides whether summer time applies
        seconds = std::mktime(&tm);
        if (seconds == static_cast<std::time_t>(-1)) {
            return std::nullopt;
        }
    }
    // The clock's range (about 1677 to 2262 with nanosecond ticks) bounds what a date can be.
    using Clock = std::chrono::system_clock;
    // The second held back leaves room for the milliseconds added at the end, which could
    // otherwise overflow the clock's tick count.
    constexpr auto kLimit =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
    if (seconds > kLimit || seconds < -kLimit) {
        return std::nullopt;
    }
    return std::chrono::system_clock::from_time_t(seconds) +
           std::chrono::milliseconds(f.millisecond);
}

}  // namespace quellarion
