/*
 * Reports upload progress by choosing between two counters.
 */
#include "model/holders/HistoryDataFromRobot.h"

namespace quellarion {

ValueMap HistoryDataFromRobot::toDict() const {
    Value remaining;  // present without a value
    // With a first-upload count of 5 and 3 pending, 5 is reported; with 0 and 3, it is 3. Without
    // a first-upload count the pending count is not consulted.
    if (numberOfPendingDataFirstUpload) {
        if (*numberOfPendingDataFirstUpload != 0) {
            remaining = Value(*numberOfPendingDataFirstUpload);
        } else if (numberOfPendingData) {
            remaining = Value(*numberOfPendingData);
        }
    }
    ValueMap dict;
    dict.set("RemainNumberOfPendingHistoryDataToUpload", std::move(remaining));
    dict.set("TopHistoryData", Value(systemData.value_or(std::string())));
    return dict;
}

}  // namespace quellarion
