/*
 * Flattens a cloud history item into one immutable record and writes it for the host. The public
 * constructor decodes the field list, then hands the result and the item to the private one,
 * because the const members have to be set during initialisation.
 */
#include "model/holders/HistoryCycleInfoModel.h"

namespace quellarion {

// The field list is decoded once here and shared by the fields taken from it; the turn-on count
// and the links come straight from the item.
HistoryCycleInfoModel::HistoryCycleInfoModel(const CycleHistoryItem& with)
    : HistoryCycleInfoModel(CycleSystemData(with.SystemData.value_or(std::vector<std::string>{})),
                            with) {}

HistoryCycleInfoModel::HistoryCycleInfoModel(const CycleSystemData& data,
                                             const CycleHistoryItem& item)
    : totlaTimeofWork(data.totalTime),
      cycleStatus(data.cycleStatus),
      date(data.date),
      rTurnOnCount(item.rTurnOnCount),
      cleaningMode(data.cleaningMode),
      cycleTimeInt(data.cycleTimeInt),
      defaultTriggeredBy(data.defaultTriggeredBy),
      timerType(data.initiator),
      mapURL(item.mapURL),
      coordsURL(item.coordsURL) {}

// The map and coordinates links are left out of the dictionary and are reached through the fields.
ValueMap HistoryCycleInfoModel::toDict() const {
    ValueMap dict;
    dict.set("totalWorkTime", totlaTimeofWork ? Value(*totlaTimeofWork) : Value());
    // The name of a none mode depends on the session's smart flag at the time of this call.
    dict.set("cleaningMode", cleaningMode ? Value(cleaningMode->getModeEnumName()) : Value());
    dict.set("cycleInit", timerType ? Value(text(*timerType)) : Value());
    dict.set("triggeredBy", defaultTriggeredBy ? Value(text(*defaultTriggeredBy)) : Value());
    dict.set("cycleTime", cycleTimeInt ? Value(*cycleTimeInt) : Value());
    dict.set("cycleStatus", cycleStatus ? Value(text(*cycleStatus)) : Value());
    dict.set("date", date ? Value(secondsSince1970(*date)) : Value());
    dict.set("turnOnCount", rTurnOnCount ? Value(*rTurnOnCount) : Value());
    return dict;
}

}  // namespace quellarion
