#pragma once

#include <string>

#include "protocol/answers/ResponseProfile.h"

namespace quellarion {

// Answers of the network profile: the acknowledgements of the Wi-Fi credentials
// and the time zone, the Wi-Fi and cloud status, the network name and the list
// of nearby networks. The status byte carries the provisioning failures.
class SendWiFiParametersResponse final : public ResponseProfile {
  public:
    using ResponseProfile::ResponseProfile;

    void wifiStatus(const std::string& data);
    void cloudStatus(const std::string& data);
    void wifiSSID(const std::string& data);
    void wifiList(const std::string& data);

  protected:
    void buildIstructionDictionary() override;
    void setErrorHandlers() override;

  private:
    void acknowledge(ApplicationCommand command, std::string text);
};

}  // namespace quellarion
