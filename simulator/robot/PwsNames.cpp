/*
 * Encodes a power supply's serial as the hexadecimal text it advertises, after checking the serial
 * position by position.
 */
#include "robot/PwsNames.h"

#include <cctype>
#include <cstdio>

namespace quellarion::sim {

std::optional<std::string> PwsNames::encodedSerial(const std::string& s) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    if (s.size() != 8 || !(s[0] >= 'A' && s[0] <= 'Z') || !isDigit(s[1]) || s[1] == '0' ||
        !isDigit(s[2]) || !isDigit(s[3]) || s[3] == '0' || !isDigit(s[4]) || !isLetter(s[6]) ||
        !isLetter(s[7])) {
        return std::nullopt;
    }
    int group4 = 0;
    if (isDigit(s[5])) {
        group4 = s[5] - '0';
    } else if (s[5] >= 'A' && s[5] <= 'Z') {
        // Capitals are offset by 48, as the first letter is, so R (82) gives 34, written 22. For
        // D3457RJW the groups are 20, 34, 57, 34, 74 and 87, hence 142239224A57.
        group4 = s[5] - 48;
    } else {
        return std::nullopt;
    }
    const int groups[6] = {
        s[0] - 48, (s[1] - '0') * 10 + (s[2] - '0'), (s[3] - '0') * 10 + (s[4] - '0'),
        group4,    static_cast<unsigned char>(s[6]), static_cast<unsigned char>(s[7])};
    std::string out;
    for (int g : groups) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", g);
        out += text;
    }
    return out;
}

}  // namespace quellarion::sim
