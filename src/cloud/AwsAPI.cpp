/*
 * Ties the topic cases to the exact texts used in the cloud documents, with one table for the
 * shadow keys and one for the dynamic descriptions. Each table serves both directions, from case
 * to text and from text to case, so the two cannot drift apart.
 */
#include "cloud/AwsAPI.h"

#include "model/enums/RawValueTable.h"

namespace quellarion {

namespace {

using S = AwsAPI::StaticTopics;
using D = AwsAPI::DynamicTopics;

// The text often differs from the case name: "cycleInfo" gives cycleTime, while "cycleTime"
// matches no row. The size 25 is the number of rows and has to grow with each new case.
constexpr detail::RawValueTable<S, 25> kStatic{{
    {S::systemState, "systemState"},
    {S::robotConnectionToCloud, "isConnected"},
    {S::fbi, "filterBagIndication"},
    {S::nextCycleInfo, "nextCycleInfo"},
    {S::robotError, "robotError"},
    {S::pwsError, "pwsError"},
    {S::navigationMode, "navMode"},
    {S::cycleTime, "cycleInfo"},
    {S::cleaningMode, "cleaningMode"},
    {S::cleaningModes, "cleaningModes"},
    {S::laser, "laser"},
    {S::led, "led"},
    {S::cameraLedSettings, "cameraLedSettings"},
    {S::weeklySettings, "weeklySettings"},
    {S::delaySettings, "delay"},
    {S::fwVersion, "versions"},
    {S::feature, "featureEn"},
    {S::mapState, "mapState"},
    {S::locationFileState, "locFileState"},
    {S::locationEnabeld, "locationEnable"},
    {S::wifi, "wifi"},
    {S::dynamicTopics, "dynamicTopics"},
    {S::utc, "UTC"},
    {S::inwat, "inwat"},
    {S::debug, "debug"},
}};

// Case matters here too: "Siri" is found, "siri" is not.
constexpr detail::RawValueTable<D, 7> kDynamic{{
    {D::singleCoordinates, "singleCoordinates"},
    {D::allCoordinates, "allCoordinates"},
    {D::joystick, "joystick"},
    {D::rcMode, "rcMode"},
    {D::systemData, "systemData"},
    {D::temperature, "temperature"},
    {D::siri, "Siri"},
}};

}  // namespace

// A value without a row gives an empty text instead of an error.
std::string_view AwsAPI::rawValue(StaticTopics topic) {
    return detail::rawTextOf(kStatic, topic).value_or("");
}

std::string_view AwsAPI::rawValue(DynamicTopics topic) {
    return detail::rawTextOf(kDynamic, topic).value_or("");
}

// An unknown text gives an absent result, which AWSParser uses to skip a shadow key.
std::optional<AwsAPI::StaticTopics> AwsAPI::staticTopicFromRawValue(std::string_view raw) {
    return detail::caseOfRawText(kStatic, raw);
}

std::optional<AwsAPI::DynamicTopics> AwsAPI::dynamicTopicFromRawValue(std::string_view raw) {
    return detail::caseOfRawText(kDynamic, raw);
}

}  // namespace quellarion
