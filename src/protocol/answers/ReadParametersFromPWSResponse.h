#pragma once

#include <optional>
#include <string>

#include "model/enums/PwsState.h"
#include "protocol/answers/PSState.h"
#include "protocol/answers/ResponseProfile.h"

namespace quellarion {

// Answers of the power supply's parameter read profile: its own state, its
// delayed-start setting and the list of its optional capabilities.
class ReadParametersFromPWSResponse final : public ResponseProfile {
  public:
    using ResponseProfile::ResponseProfile;

    void psStateParseFrom(const std::string& data);
    void delaySettingsParse(const std::string& data);
    void pwsFeaturesSupport(const std::string& data);

    // The live-state counterpart of the power supply's own state: off, on and
    // programming have one; hold and bist have none.
    static std::optional<PwsState> pwsState(PSState state);

  protected:
    void buildIstructionDictionary() override;
    void setErrorHandlers() override;
};

}  // namespace quellarion
