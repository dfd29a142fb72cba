/*
 * Converts a robot's record between a server reply, its stored JSON text and the host dictionary.
 * One static table ties an enumerator to its server key and to a pointer to the member holding the
 * value; the reply constructor, encode and decode loop over it and choose the conversion from the
 * pointer's type. A new stored field therefore needs an enumerator, a row at the same position and
 * a larger kKeyCount. toDict bypasses the table and uses its own key names. The error code and
 * message have no row, so they are neither filled nor stored here.
 */
#include "account/RobotServerModel.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <variant>

namespace quellarion {

namespace {

using json = nlohmann::json;
using IntField = std::optional<std::int64_t> RobotServerModel::*;
using TextField = std::optional<std::string> RobotServerModel::*;
using BoolField = std::optional<bool> RobotServerModel::*;
using Field = std::variant<IntField, TextField, BoolField>;

struct KeyInfo {
    RobotServerModel::Keys key;
    const char* raw;
    // Which alternative is held tells the visitors the field's type, so each conversion is picked
    // at compile time.
    Field field;
};

using K = RobotServerModel::Keys;
using M = RobotServerModel;

}  // namespace

// The key table, with the private fields it names.
struct RobotServerModelFields {
    // A friend of RobotServerModel, because pointers to its private members can be formed only
    // with access; once formed, the helpers can use them without it.
    static const std::array<KeyInfo, RobotServerModel::kKeyCount>& table();
};

namespace {

const std::array<KeyInfo, RobotServerModel::kKeyCount>& keyTable() {
    return RobotServerModelFields::table();
}

}  // namespace

const std::array<KeyInfo, RobotServerModel::kKeyCount>& RobotServerModelFields::table() {
    // Rows must stand in the order of the Keys enum, since infoOf uses the enumerator as an index:
    // motorUnit is 2, so its row is the third. A swapped row would return another field's key.
    static const std::array<KeyInfo, RobotServerModel::kKeyCount> table = {{
        {K::internalId, "SERN", &M::m_internalId},
        {K::serialNumber, "SERNUM", &M::m_serialNumber},
        {K::motorUnit, "eSERNUM", &M::m_motorUnit},
        {K::destributorRobotSN, "DestributorSERNUM", &M::m_destributorRobotSN},
        {K::partNumber, "PARTNAME", &M::m_partNumber},
        {K::robotName, "PARTDES", &M::m_robotName},
        {K::appName, "AppName", &M::m_appName},
        {K::googlePlay, "googlePlay", &M::m_googlePlay},
        {K::appStore, "AppStore", &M::m_appStore},
        {K::registrationDate, "RegDate", &M::m_registrationDate},
        {K::originalUrlImage, "Originalmg", &M::m_originalUrlImage},
        {K::mediumUrlImage, "MediumImg", &M::m_mediumUrlImage},
        {K::smallUrlImage, "SmallImg", &M::m_smallUrlImage},
        {K::appKey, "AppKey", &M::m_appKey},
        {K::isRegistered, "IsRegistered", &M::m_isRegistered},
        {K::warrantyRangeValid, "WarrantyRangeValid", &M::m_warrantyRangeValid},
        {K::myRobotName, "MyRobotName", &M::m_myRobotName},
        {K::isFree, "isFree", &M::m_isFree},
        {K::wr_RemindMeLater, "wr_RemindMeLater", &M::m_wr_RemindMeLater},
        {K::isReg, "isReg", &M::m_isReg},
    }};
    return table;
}

namespace {

const KeyInfo& infoOf(K key) {
    return keyTable()[static_cast<std::size_t>(key)];
}

// A whole number in JSON: an integer, or a float with no fraction that fits.
std::optional<std::int64_t> jsonInteger(const json& j) {
    // is_number_integer is also true for unsigned values, so these are split off first: one above
    // INT64_MAX gives no value instead of wrapping to a negative number.
    if (j.is_number_integer()) {
        if (j.is_number_unsigned()) {
            auto u = j.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(u);
        }
        return j.get<std::int64_t>();
    }
    if (j.is_number_float()) {
        double d = j.get<double>();
        // The 9.0e18 bound lies below INT64_MAX (about 9.22e18), so the cast cannot overflow. 3.0
        // gives 3, while 3.5 gives no value.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

}  // namespace

const std::array<RobotServerModel::Keys, RobotServerModel::kKeyCount>& RobotServerModel::allKeys() {
    static const std::array<Keys, kKeyCount> keys = [] {
        std::array<Keys, kKeyCount> out{};
        for (std::size_t i = 0; i < kKeyCount; ++i) {
            out[i] = keyTable()[i].key;
        }
        return out;
    }();
    return keys;
}

std::string RobotServerModel::rawValue(Keys key) {
    return infoOf(key).raw;
}

std::optional<RobotServerModel::Keys> RobotServerModel::keyFromRawValue(std::string_view text) {
    for (const auto& info : keyTable()) {
        // The match is exact and case-sensitive: "SERNUM" gives serialNumber, "sernum" gives
        // nothing.
        if (text == info.raw) {
            return info.key;
        }
    }
    return std::nullopt;
}

RobotServerModel::RobotServerModel(const ValueMap& dict) {
    for (const auto& info : keyTable()) {
        // The skipped pictures stay absent, so encode writes them as null, and decode of that text
        // then turns them into empty text.
        if (info.key == K::mediumUrlImage || info.key == K::smallUrlImage) {
            continue;
        }
        const Value* v = dict.find(info.raw);
        std::visit(
            [&](auto field) {
                using F = decltype(field);
                if constexpr (std::is_same_v<F, IntField>) {
                    auto i = v ? v->integerValue() : std::nullopt;
                    // A missing number becomes a present 0, so it can't be told from a 0 the
                    // server sent.
                    this->*field = i.value_or(0);
                } else if constexpr (std::is_same_v<F, TextField>) {
                    const std::string* t = v ? v->text() : nullptr;
                    this->*field = t ? *t : std::string();
                } else {
                    auto b = v ? v->boolValue() : std::nullopt;
                    this->*field = b.value_or(false);
                }
            },
            info.field);
    }
}

std::string RobotServerModel::encode() const {
    json out = json::object();
    for (const auto& info : keyTable()) {
        std::visit(
            [&](auto field) {
                const auto& value = this->*field;
                out[info.raw] = value ? json(*value) : json(nullptr);
            },
            info.field);
    }
    // An indent of -1 keeps the text on one line. The replace handler substitutes invalid UTF-8 in
    // a field, where the default handler would throw.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::shared_ptr<RobotServerModel> RobotServerModel::decode(std::string_view text) {
    // With exceptions turned off, malformed text yields a discarded value, which is tested next,
    // instead of a throw.
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) {
        return nullptr;
    }
    // Filled as a whole object of its own, then moved into place: written
    // through the field table into a shared object's storage, GCC 12 at -O3
    // takes a field's unknown offset for one inside the first base class.
    RobotServerModel model;
    for (const auto& info : keyTable()) {
        const json* v = nullptr;
        // For valid JSON that is not an object, such as "[]", v stays null, so the loop gives each
        // field its default.
        if (j.is_object()) {
            auto it = j.find(info.raw);
            if (it != j.end()) {
                v = &*it;
            }
        }
        const bool missing = !v || v->is_null();
        std::visit(
            [&](auto field) {
                using F = decltype(field);
                auto& slot = model.*field;
                if constexpr (std::is_same_v<F, IntField>) {
                    // A number of the wrong kind leaves the slot absent: "SERN": "12" gives no
                    // value, whereas "SERN": null gives 0.
                    slot = missing ? std::optional<std::int64_t>(0) : jsonInteger(*v);
                } else if constexpr (std::is_same_v<F, TextField>) {
                    if (missing) {
                        slot = std::string();
                    } else if (v->is_string()) {
                        slot = v->get<std::string>();
                    }
                } else {
                    if (missing) {
                        slot = false;
                    } else if (v->is_boolean()) {
                        slot = v->get<bool>();
                    }
                }
            },
            info.field);
    }
    return std::make_shared<RobotServerModel>(std::move(model));
}

bool RobotServerModel::operator==(const RobotServerModel& other) const {
    // The encoded texts can be compared because the JSON library sorts object keys by default. An
    // absent field differs from an empty one, as null differs from "". The error fields are
    // compared directly because encode leaves them out.
    return encode() == other.encode() && m_mediumUrlImage == other.m_mediumUrlImage &&
           m_smallUrlImage == other.m_smallUrlImage && m_errorCode == other.m_errorCode &&
           m_errorMessage == other.m_errorMessage;
}

ValueMap RobotServerModel::toDict() const {
    ValueMap out;
    // These six texts are present in the result even when the field is absent, then as empty text.
    // The four entries after them are left out instead.
    out.set("motorUnitSn", m_motorUnit.value_or(""));
    out.set("robotSn", m_serialNumber.value_or(""));
    out.set("destributorRobotSN", m_destributorRobotSN.value_or(""));
    out.set("robotDescription", m_robotName.value_or(""));
    out.set("originalUrlImage", m_originalUrlImage.value_or(""));
    out.set("myRobotName", m_myRobotName.value_or(""));
    // The test is on presence, not on the value, so a stored false still reaches the host.
    if (m_isRegistered) {
        out.set("isRegistered", *m_isRegistered);
    }
    if (m_isReg) {
        out.set("isReg", *m_isReg);
    }
    if (m_appStore) {
        out.set("appStore", *m_appStore);
    }
    if (m_appName) {
        out.set("appName", *m_appName);
    }
    return out;
}

}  // namespace quellarion
