#pragma once

#include <memory>
#include <string>
#include <vector>

#include "protocol/answers/ResponseData.h"
#include "protocol/session/QuellarionDataProtocol.h"

namespace quellarion::testing {

// A controller that keeps what the transports report to it, in order, as
// "name" or "name:detail", with the data of the last report that had some.
class RecordingDataProtocol final : public QuellarionDataProtocol {
  public:
    void systemChangeData(const ResponseData& data) override {
        events.push_back("systemChangeData");
        lastData = data;
    }
    void pwsFeaturesSupport(const PWSFeatureSupportList& data) override {
        events.push_back("pwsFeaturesSupport:" + std::to_string(data.size()));
    }
    void observeCommandsAcknolageWithData(AppCommand, const ResponseData& data,
                                          const StatusDictionary& status) override {
        events.push_back("observeCommandsAcknolageWithData:" +
                         (status.empty() ? std::string() : status.begin()->first));
        lastData = data;
    }
    void syncBLEHistoryDataToServer(const std::shared_ptr<HistoryDataFromRobot>&) override {
        events.push_back("syncBLEHistoryDataToServer");
    }
    void connectionStatusChange(RobotConnectionStatus status) override {
        events.push_back("connectionStatusChange:" + rawValue(status));
    }
    void NotifyHistoryDataIsReady() override { events.push_back("NotifyHistoryDataIsReady"); }

    std::vector<std::string> events;
    ResponseData lastData;
};

}  // namespace quellarion::testing
