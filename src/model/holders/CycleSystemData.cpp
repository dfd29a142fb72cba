/*
 * Decodes a cycle's positional text list into typed fields. Each position is read through
 * fieldOrEmpty, so short lists need no separate check, and the numeric texts then go through
 * strict parsers that accept only a whole text. The mode fallback and the start date also depend
 * on the current session, so decoding the same list under another session can give a different
 * result.
 */
#include "model/holders/CycleSystemData.h"

#include <charconv>
#include <string_view>

#include "model/session/SessionReader.h"
#include "model/time/RobotTimeZoneStore.h"

namespace quellarion {

namespace {

// The view points into the list's own string, so it must not outlive the list.
std::string_view fieldOrEmpty(const std::vector<std::string>& list, std::size_t index) {
    return index < list.size() ? std::string_view(list[index]) : std::string_view();
}

// A whole decimal text with an optional sign.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is removed first. The
    // check for a following minus stops "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping before the end counts as failure: "12a" gives no value instead of 12.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> decimalNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

CycleSystemData::CycleSystemData(const std::vector<std::string>& systemData) {
    totalTime = decimalInteger(fieldOrEmpty(systemData, k_totlaTimeOfWork_Index));
    cleaningMode = CleaningModeModel::byText(fieldOrEmpty(systemData, k_cleaningMode_Index));

    const std::string_view initText = fieldOrEmpty(systemData, k_CycleInitIndex);
    initiator = cycleInitFromText(initText).value_or(CycleInit::none);
    // For a weekly or delayed start the trigger comes from the separate owner field at 107; for
    // other starts the initiator text itself is read as the trigger.
    const bool byProgram = initiator == CycleInit::weekly || initiator == CycleInit::delay;
    const std::string_view triggerText =
        byProgram ? fieldOrEmpty(systemData, k_progOwner) : initText;
    defaultTriggeredBy = cycleTriggeredByFromText(triggerText).value_or(CycleTriggeredBy::none);

    // A missing or unreadable date text counts as 0 seconds, and the zone shift below still
    // applies to it.
    const double localSeconds = decimalNumber(fieldOrEmpty(systemData, k_dateIndex)).value_or(0);
    const auto sessionZone = SessionReader::current()->getTimeZone();
    // A zone beyond the stored zones' range is none, as for every other reader.
    const int zone = sessionZone && RobotTimeZoneStore::isZone(*sessionZone) ? *sessionZone : 0;
    // The zone is in minutes, so a zone of 120 takes 7200 seconds off the local time: 10000
    // becomes 2800.
    date = instantFromSecondsSince1970(localSeconds - 60.0 * zone);

    cycleStatus = cycleStatusWith(fieldOrEmpty(systemData, k_cycleStateIndex));
    // An unreadable cycle time becomes 0, unlike totalTime, which stays absent.
    cycleTimeInt = decimalInteger(fieldOrEmpty(systemData, k_cycleTimeIndex)).value_or(0);
}

}  // namespace quellarion
