#pragma once

#include <optional>
#include <string>

namespace quellarion::sim {

// The advertised names a power supply uses, one per naming rule of the kit's
// scanner, so that each rule can be scripted.
class PwsNames {
  public:
    // A serial such as D3457RJW encoded as six two-digit hexadecimal groups
    // (142239224A57). Nothing for a serial the encoding cannot carry (it must be
    // a capital letter, two two-digit numbers without a leading zero, a digit or
    // a capital letter, and two letters).
    static std::optional<std::string> encodedSerial(const std::string& serial);
    // The serial itself (K7351PVN).
    static std::string plainSerial(const std::string& serial) { return serial; }
    // A new IoT power supply.
    static std::string iotPws() { return "IoT_PWS"; }
    // A new Bluetooth power supply: "M1_PWS" behind an optional prefix.
    static std::string newBlePws(const std::string& prefix = "") { return prefix + "M1_PWS"; }
    // An older power supply that advertises the platform's key as its name's end.
    static std::string legacyPws(const std::string& prefix = "PWS") {
        return prefix + "kCBAdvDataLocalName";
    }
};

}  // namespace quellarion::sim
