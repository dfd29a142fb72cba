/*
 * Turns one item of a history query reply, in DynamoDB's typed JSON, into an object of optional
 * fields. Each field goes through a reader for its kind (text, integer, list of texts), and the
 * readers share one lookup that checks both the attribute's name and its type tag. A field that
 * fails its check becomes absent on its own, so the other fields of the item are still read.
 */
#include "cloud/history/DynamoDBCycleInfoObject.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "foundation/DateFormat.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionSettings.h"

namespace quellarion {

namespace {

using json = nlohmann::json;

// The value of `item[name]` under the attribute type `type`, when present.
const json* typed(const json& item, const char* name, const char* type) {
    const auto attribute = item.find(name);
    if (attribute == item.end() || !attribute->is_object()) {
        return nullptr;
    }
    // An attribute is an object keyed by its type, so {"S": "12"} asked for as "N" gives null and
    // is not converted. The pointer returned leads into `item` and must not outlive it.
    const auto value = attribute->find(type);
    return value == attribute->end() ? nullptr : &*value;
}

std::optional<std::string> text(const json& item, const char* name) {
    const json* v = typed(item, name, "S");
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    return v->get<std::string>();
}

// A number attribute is decimal text; only a whole number in range is read.
std::optional<std::int64_t> integer(const json& item, const char* name) {
    const json* v = typed(item, name, "N");
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    const std::string& digits = v->get_ref<const std::string&>();
    std::int64_t out = 0;
    const char* first = digits.data();
    const char* last = first + digits.size();
    const auto [end, error] = std::from_chars(first, last, out);
    // The whole text must be used up: "12" gives 12, but "12.5" stops at the point and " 12" fails
    // at the space, so both read as absent, as does a number beyond 64 bits.
    if (error != std::errc() || end != last || digits.empty()) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<std::string>> texts(const json& item, const char* name) {
    const json* list = typed(item, name, "L");
    std::vector<std::string> out;
    if (list && list->is_array()) {
        for (const auto& element : *list) {
            const auto s = element.is_object() ? element.find("S") : element.end();
            // One element that is not a text makes the whole list absent, so a caller never gets a
            // list with shifted positions.
            if (!element.is_object() || s == element.end() || !s->is_string()) {
                return std::nullopt;
            }
            out.push_back(s->get<std::string>());
        }
        // An empty list is present with no texts, not absent, and DynamoDBManager keeps such an
        // item.
        return out;
    }
    const json* set = typed(item, name, "SS");
    if (set && set->is_array()) {
        for (const auto& element : *set) {
            if (!element.is_string()) {
                return std::nullopt;
            }
            out.push_back(element.get<std::string>());
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace

std::string DynamoDBCycleInfoObject::dynamoDBTableName() {
    return QuellarionApp::settings().historyTableName;
}

std::optional<std::chrono::system_clock::time_point> DynamoDBCycleInfoObject::timeStamp() const {
    if (!SystemDataTimeStamp) {
        return std::nullopt;
    }
    return getDate(*SystemDataTimeStamp, kTimeStampFormat);
}

std::optional<DynamoDBCycleInfoObject> DynamoDBCycleInfoObject::fromAttributes(const json& item) {
    // Only a non-object is refused here; an empty object gives a result with every field absent.
    if (!item.is_object()) {
        return std::nullopt;
    }
    DynamoDBCycleInfoObject o;
    o.musn = text(item, "musn");
    o.rTurnOnCount = integer(item, "rTurnOnCount");
    o.LastModifiedTimeStamp = text(item, "LastModifiedTimeStamp");
    o.PickUpMode = integer(item, "PickUpMode");
    o.RobotSerial = text(item, "RobotSerial");
    o.SystemData = texts(item, "SystemData");
    o.SystemDataTimeStamp = text(item, "SystemDataTimeStamp");
    o.mapURL = text(item, "mapURL");
    o.coordsURL = text(item, "coordsURL");
    return o;
}

CycleHistoryItem DynamoDBCycleInfoObject::historyItem() const {
    return CycleHistoryItem{SystemData, rTurnOnCount, mapURL, coordsURL};
}

}  // namespace quellarion
