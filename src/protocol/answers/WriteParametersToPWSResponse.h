#pragma once

#include <string>

#include "protocol/answers/ResponseProfile.h"

namespace quellarion {

// Answers of the power supply's parameter write profile: the echoed weekly
// timer, and the acknowledgements of the single-day, delay and quick-mode
// writes, which report the model that was sent. The status byte carries the
// write errors.
class WriteParametersToPWSResponse final : public ResponseProfile {
  public:
    using ResponseProfile::ResponseProfile;

    void weeklySettingsParamsFrom(const std::string& data);
    void singleWeeklyDaySettingsFrom(const std::string& data);
    void delaySettingsFrom(const std::string& data);
    void quickModeAcknowledgement(const std::string& data);

  protected:
    void buildIstructionDictionary() override;
    void setErrorHandlers() override;
};

}  // namespace quellarion
