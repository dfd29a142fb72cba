#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/AnalyticsEventAction.h"
#include "foundation/AnalyticsEventName.h"
#include "foundation/AnalyticsMetaData.h"
#include "quellarion/Value.h"

namespace quellarion {

// Turns what the kit does into analytics records: a flat map of nine entries
//   "event_action"    text(action)
//   "event_category"  event.category()
//   "app_type"        the host application's name (appName(): the setting, else
//                     the host bundle's "CFBundleName", else empty)
//   "app_platform"    "iOS"
//   "app_environment" "Production", "Development", "Test" or "notSet"
//   "event_name"      event.name()
//   "timestamp"       whole seconds since 1970 (UTC) in decimal digits, as text
//   "event_label"     the event's own part, a space and the label; either alone
//                     when the other is absent or empty; "" when both are
//   "meta_data"       generalMetaData, then each metadata dictionary in order,
//                     each entry put with the case-insensitive insert
// handed to the runtime's AnalyticsRecordStore. No record carries a credential:
// metadata entries under a credential key (isCredentialKey(), at any depth) are
// left out, whatever the caller passes.
//
// Threading: callable from any thread; nothing here blocks on the network or
// holds a lock while the store works. Recording never fails towards the caller.
class SDKAnalyticsManager {
  public:
    static void trackEvent(const AnalyticsEventName& event, AnalyticsEventAction action,
                           const std::optional<std::string>& label = std::nullopt,
                           const std::optional<ValueMap>& metaData = std::nullopt);
    static void trackEvent(const AnalyticsEventName& event, AnalyticsEventAction action,
                           const std::optional<std::string>& label,
                           const std::vector<AnalyticsMetaData>& metaData);

    // The record trackEvent would store now, without storing it.
    static ValueMap makeRecord(const AnalyticsEventName& event, AnalyticsEventAction action,
                               const std::optional<std::string>& label,
                               const std::vector<AnalyticsMetaData>& metaData);

    // Entries every later record carries ("connectivityType", "SERNUM"), one set
    // per runtime. Set under the exact key; an absent value removes the entry.
    static ValueMap generalMetaData();
    static void setGeneralMetaData(const std::string& key, std::optional<Value> value);
};

}  // namespace quellarion
