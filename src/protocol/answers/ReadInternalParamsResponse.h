#pragma once

#include <memory>
#include <string>

#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "protocol/answers/AnswerRecord.h"
#include "protocol/answers/ResponseProfile.h"

namespace quellarion {

// Answers of the internal-parameter profile: the power supply's and the
// robot's internal-parameter records, and the counts and blocks of the history
// upload. Each record fills a fresh holder, which is reported.
class ReadInternalParamsResponse final : public ResponseProfile {
  public:
    // The length byte that marks an unset Wi-Fi network name.
    static constexpr const char* undefinedValue = "ff";

    using ResponseProfile::ResponseProfile;

    // The power supply's record; one that does not reach its time zone (bytes
    // 63-64) reports nothing.
    void pwsInternalParamsParseFrom(const std::string& data);
    // The robot's record; one that does not reach its turn-on count (bytes
    // 146-147) reports nothing.
    void robotInternalParamsParseFrom(const std::string& data);
    // A count of history records: the whole data as one hexadecimal number.
    void syncDataAmount(const std::string& data, CommandCase command);
    // One block of the system-data record, passed on as text.
    void getSystemData(const std::string& data);

    const std::shared_ptr<InternalPWSParamsData>& internalPwsData() const {
        return m_internalPwsData;
    }
    const std::shared_ptr<InternalRobotParamsData>& internalRobotData() const {
        return m_internalRobotData;
    }

  protected:
    void buildIstructionDictionary() override;
    void setErrorHandlers() override;

  private:
    void parseTimeZone(const detail::AnswerRecord& record);
    void parseFeatureEn(const detail::AnswerRecord& record);
    void parsePwsVersion(const detail::AnswerRecord& record);
    void parseWeekly(const detail::AnswerRecord& record);
    void parseDelay(const detail::AnswerRecord& record);
    void parseCycleTimes(const detail::AnswerRecord& record);
    void parseWifiSSID(const detail::AnswerRecord& record);
    void parseLedParams(const detail::AnswerRecord& record);
    void parseTurnOnCount(const detail::AnswerRecord& record);
    void parseRobotVersion(const detail::AnswerRecord& record);
    void parseVorKRobotsVersion(const detail::AnswerRecord& record);
    void parseCleaningMode(const detail::AnswerRecord& record);

    std::shared_ptr<InternalPWSParamsData> m_internalPwsData =
        std::make_shared<InternalPWSParamsData>();
    std::shared_ptr<InternalRobotParamsData> m_internalRobotData =
        std::make_shared<InternalRobotParamsData>();
};

}  // namespace quellarion
