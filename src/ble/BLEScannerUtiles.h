#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ble/PowerSupplyType.h"
#include "model/enums/RobotType.h"

namespace quellarion {

// The name, serial and QR-code rules of the robots and power supplies.
// Lengths and positions count characters (extended grapheme clusters); a
// character is a digit (category Nd) or a letter (L or M) by its first code
// point. Stateless; safe from any thread.
class BLEScannerUtiles {
  public:
    struct NameAndType {
        std::string deviceName;
        RobotType type;
        PowerSupplyType powerSupplyType;

        bool operator==(const NameAndType&) const = default;
    };

    // The first rule that applies to an advertised name: a name holding M or m,
    // an ASCII letter or digit, "_" and PWS or pws is a Bluetooth power supply;
    // "IoT_PWS" a cloud power supply; an 8-character serial a Lumaro; a
    // 12-character encoded name whose decoded text is such a serial a Corvex
    // (named by the decoded serial); a name ending with "kCBAdvDataLocalName"
    // an older power supply. Nothing for any other name.
    static std::optional<NameAndType> getNameAndType(std::string_view from);

    // The text itself when it has 8 characters, no white space (Zs or tab),
    // and its 1st, 7th and 8th characters are not decimal digits.
    static std::optional<std::string> parseLumaroSerial(std::string_view hexString);

    // Decodes a 12-character name of six two-digit hexadecimal groups (cut by
    // UTF-16 code units) into a serial; nothing when a group's value is out of
    // its range or the result is empty.
    static std::optional<std::string> parseSerialPrephialName(std::string_view name);

    // The robot serial of a QR text: its last "="-separated part, when that
    // has 10 characters whose 1st, 7th and 8th are letters.
    static std::optional<std::string> getSNFrom(std::string_view qrCode);
};

}  // namespace quellarion
