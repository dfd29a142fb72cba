#include "ble/BLEScannerUtiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quellarion {
namespace {

using NameAndType = BLEScannerUtiles::NameAndType;

struct NameRow {
    const char* name;
    std::optional<NameAndType> expected;
};

TEST(BLEScannerUtilesTest, AdvertisedNamesAreClassifiedByTheFirstRuleThatApplies) {
    const auto ble = [](const char* n) {
        return NameAndType{n, RobotType::newBLEPWS, PowerSupplyType::BLE};
    };
    const auto lumaro = [](const char* n) {
        return NameAndType{n, RobotType::Lumaro, PowerSupplyType::IOT};
    };
    const std::vector<NameRow> rows{
        {"m1_pws", ble("m1_pws")},
        {"Pool M7_PWS 2", ble("Pool M7_PWS 2")},
        {"xxmZ_pwsK7351PVN", ble("xxmZ_pwsK7351PVN")},  // before every other rule
        {"m1_Pws", std::nullopt},
        {"m__PWS", std::nullopt},
        {"m\xc3\xa9_pws", std::nullopt},  // the second character must be ASCII
        {"IoT_PWS", NameAndType{"IoT_PWS", RobotType::newIOTPWS, PowerSupplyType::IOT}},
        {"IOT_PWS", std::nullopt},
        {"iot_pws", std::nullopt},
        {"K7351PVN", lumaro("K7351PVN")},
        {"K7351PV\xc3\xa9", lumaro("K7351PV\xc3\xa9")},
        {"K7351PVe\xcc\x81", lumaro("K7351PVe\xcc\x81")},  // e + combining accent: one character
        {"K735 PVN", std::nullopt},
        {"K735\tPVN", std::nullopt},
        {"K735\xc2\xa0PVN", std::nullopt},  // no-break space is Zs
        {"1A351PVN", std::nullopt},
        {"K7351P1N", std::nullopt},
        {"K7351PV1", std::nullopt},
        {"K7351PV\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE is Nd
        {"K7351PV", std::nullopt},
        {"142239224A57", NameAndType{"D3457RJW", RobotType::Corvex, PowerSupplyType::BLE}},
        {"14FF39224A57", std::nullopt},
        {"142239224A30", std::nullopt},
        {"ZZ2239224A57", std::nullopt},  // skipped group: seven characters left
        {"052239224A57", std::nullopt},  // decodes to a serial starting with a digit
        {"Pool kCBAdvDataLocalName",
         NameAndType{"Pool kCBAdvDataLocalName", RobotType::PWS, PowerSupplyType::IOT}},
        {"kCBAdvDataLocalName suffix", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BLEScannerUtiles::getNameAndType(row.name), row.expected);
    }
}

TEST(BLEScannerUtilesTest, EncodedNamesDecodeGroupByGroup) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> rows{
        {"142239224A57", "D3457RJW"},
        {"142239114A57", "D3457AJW"},   // group 4 of 17 to 42: a capital letter
        {"142239094A57", "D34579JW"},   // below 10: its digit
        {"1422390C4A57", "D345712JW"},  // otherwise its decimal digits
        {"142239304A57", "D345748JW"},
        {"142239644A57", std::nullopt},  // 100 or more
        {"146439224A57", std::nullopt},  // group 2 of 100 or more
        {"142264224A57", std::nullopt},  // group 3 likewise
        {"1400004A4A57", "D0074JW"},
        {"142239224A7B", std::nullopt},  // 0x7B is no letter code
        {"142239224A61", "D3457RJa"},
        {"ZZZZZZZZZZZZ", std::nullopt},  // nothing decoded
        {"14223922ZZ57", "D3457RW"},
        {"14223922", std::nullopt},
        {"1422392\xc3\xa9"
         "4A57",
         "D3457JW"},  // a non-ASCII group is skipped
    };
    for (const auto& [name, expected] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(BLEScannerUtiles::parseSerialPrephialName(name), expected);
    }
}

TEST(BLEScannerUtilesTest, QRCodesGiveTheRobotSerialOfTheirLastPart) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> rows{
        {"https://robots.example/r?id=7&sn=T4460MXK21", "T4460MXK21"},
        {"T4460MXK21", "T4460MXK21"},
        {"a=b=T4460MXK21", "T4460MXK21"},
        {"sn=T4460MXK211", std::nullopt},
        {"sn=T4460MX121", std::nullopt},
        {"sn=44460MXK21", std::nullopt},
        {"sn=T4460M1K21", std::nullopt},
        {"sn=T4460M\xc3\x89K21", "T4460M\xc3\x89K21"},    // any letter
        {"sn=T4460Me\xcc\x81K21", "T4460Me\xcc\x81K21"},  // 11 code points, 10 characters
        {"sn=T4460MXK21=", std::nullopt},
        {"", std::nullopt},
        // The header's examples of refused texts.
        {"4T460MXK21", std::nullopt},    // a digit first
        {"K7351PVN", std::nullopt},      // a motor-unit name
        {"T4460MXK21\n", std::nullopt},  // not trimmed
        {"T4460MXK21 ", std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(BLEScannerUtiles::getSNFrom(text), expected);
    }
}

TEST(BLEScannerUtilesTest, PowerSupplyKindsHaveTheServersText) {
    EXPECT_EQ(rawValue(PowerSupplyType::BLE), "BLE");
    EXPECT_EQ(rawValue(PowerSupplyType::IOT), "IOT");
}

}  // namespace
}  // namespace quellarion
