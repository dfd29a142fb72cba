/*
 * Sorts advertised Bluetooth names into robot and power supply types, and reads robot serials out
 * of encoded names and QR texts. getNameAndType tries its rules in a fixed order and the first
 * match decides; an encoded name is first decoded by parseSerialPrephialName and the result then
 * has to pass parseLumaroSerial, so both forms obey one serial rule. Length checks count grapheme
 * clusters, while the decoder cuts its groups by UTF-16 units. No state is shared between calls.
 */
#include "ble/BLEScannerUtiles.h"

#include <string>
#include <vector>

#include "foundation/HexConversions.h"
#include "foundation/vocabulary/Graphemes.h"
#include "foundation/vocabulary/Utf8.h"

namespace quellarion {

namespace {

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "[Mm][A-Za-z0-9]_(PWS|pws)" anywhere in the name. Every character of the
// pattern is ASCII and UTF-8 never puts an ASCII byte inside a longer
// sequence, so a search over the bytes finds exactly the code-point matches.
bool holdsBluetoothPowerSupplyTag(std::string_view name) {
    for (std::size_t i = 0; i + 6 <= name.size(); ++i) {
        if ((name[i] == 'M' || name[i] == 'm') && isAsciiLetterOrDigit(name[i + 1]) &&
            name[i + 2] == '_') {
            const auto tail = name.substr(i + 3, 3);
            if (tail == "PWS" || tail == "pws") {
                return true;
            }
        }
    }
    return false;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A group of two UTF-16 units as a number; none when the group is cut off,
// holds anything but ASCII, or is not a non-negative hexadecimal number.
std::optional<std::int64_t> groupValue(const std::u16string& units, std::size_t index) {
    const std::size_t start = 2 * index;
    if (start + 2 > units.size()) {
        return std::nullopt;
    }
    std::string group;
    for (std::size_t i = start; i < start + 2; ++i) {
        if (units[i] > 0x7F) {
            return std::nullopt;
        }
        group.push_back(static_cast<char>(units[i]));
    }
    const auto value = hexToUInt(group);
    if (!value || *value < 0) {
        return std::nullopt;
    }
    return value;
}

bool isAsciiLetterCode(std::int64_t v) {
    return (v >= 65 && v <= 90) || (v >= 97 && v <= 122);
}

}  // namespace

std::optional<BLEScannerUtiles::NameAndType> BLEScannerUtiles::getNameAndType(
    std::string_view from) {
    const std::string name(from);
    // Must stay ahead of the serial rule: "ABM1_PWS" has eight characters with letters in the 1st,
    // 7th and 8th places, so parseLumaroSerial would accept it too.
    if (holdsBluetoothPowerSupplyTag(from)) {
        return NameAndType{name, RobotType::newBLEPWS, PowerSupplyType::BLE};
    }
    if (from == "IoT_PWS") {
        return NameAndType{name, RobotType::newIOTPWS, PowerSupplyType::IOT};
    }
    if (parseLumaroSerial(from)) {
        return NameAndType{name, RobotType::Lumaro, PowerSupplyType::IOT};
    }
    // The decoded serial, not the advertised text, becomes the device name: "110C22054142" decodes
    // to "A12345AB".
    if (const auto decoded = parseSerialPrephialName(from);
        decoded && parseLumaroSerial(*decoded)) {
        return NameAndType{*decoded, RobotType::Corvex, PowerSupplyType::BLE};
    }
    // Older power supplies advertise this text (a phone platform's key) as their name's end.
    if (endsWith(from, "kCBAdvDataLocalName")) {
        return NameAndType{name, RobotType::PWS, PowerSupplyType::IOT};
    }
    return std::nullopt;
}

std::optional<std::string> BLEScannerUtiles::parseLumaroSerial(std::string_view hexString) {
    const auto characters = graphemeClusters(hexString);
    if (characters.size() != 8) {
        return std::nullopt;
    }
    for (const auto& c : characters) {
        if (isWhiteSpaceCharacter(c)) {
            return std::nullopt;
        }
    }
    // Indexing is allowed only because the size was checked above. "A12345BC" passes, while
    // "AB12345C" fails on the 5 in 7th place.
    if (isDecimalDigitCharacter(characters[0]) || isDecimalDigitCharacter(characters[6]) ||
        isDecimalDigitCharacter(characters[7])) {
        return std::nullopt;
    }
    return std::string(hexString);
}

std::optional<std::string> BLEScannerUtiles::parseSerialPrephialName(std::string_view name) {
    if (graphemeCount(name) != 12) {
        return std::nullopt;
    }
    // Twelve characters give at least twelve units, so all six groups are present; units after the
    // twelfth are not read.
    const std::u16string units = utf16CodeUnits(name);
    std::string serial;
    for (std::size_t group = 0; group < 6; ++group) {
        const auto value = groupValue(units, group);
        if (!value) {
            continue;  // adds nothing
        }
        const std::int64_t v = *value;
        switch (group) {
            case 0:
                // The sum can reach 255 + 48 = 303, more than one char holds, hence the UTF-8
                // encoding. 1 gives "1" and 17 gives "A".
                serial += utf8FromCodePoint(static_cast<char32_t>(v + 48));
                break;
            case 1:
            case 2:
                if (v >= 100) {
                    return std::nullopt;
                }
                // Written without zero padding: "0C" adds "12", but "05" adds only "5" and makes
                // the serial one character shorter.
                serial += std::to_string(v);
                break;
            case 3:
                // Values 0 to 9 become one digit and 17 to 42 the letters A to Z (17 + 48 = 65);
                // the others below 100 are written in decimal, so 10 adds "10".
                if (v < 10 || (v >= 17 && v <= 42)) {
                    serial.push_back(static_cast<char>(v + 48));
                } else if (v >= 100) {
                    return std::nullopt;
                } else {
                    serial += std::to_string(v);
                }
                break;
            default:
                if (!isAsciiLetterCode(v)) {
                    return std::nullopt;
                }
                serial.push_back(static_cast<char>(v));
                break;
        }
    }
    if (serial.empty()) {
        return std::nullopt;
    }
    return serial;
}

std::optional<std::string> BLEScannerUtiles::getSNFrom(std::string_view qrCode) {
    const auto lastSeparator = qrCode.rfind('=');
    // Without "=" the whole text is the candidate. "id=A12345BC67" gives "A12345BC67"; a text
    // ending in "=" leaves an empty part, which the length test refuses.
    const std::string_view part =
        lastSeparator == std::string_view::npos ? qrCode : qrCode.substr(lastSeparator + 1);
    const auto characters = graphemeClusters(part);
    if (characters.size() != 10 || !isLetterCharacter(characters[0]) ||
        !isLetterCharacter(characters[6]) || !isLetterCharacter(characters[7])) {
        return std::nullopt;
    }
    return std::string(part);
}

}  // namespace quellarion
