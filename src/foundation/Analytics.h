#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quellarion/Value.h"

namespace quellarion {

namespace platform {
class Runtime;
}

enum class AnalyticsEventAction { click, auto_, invoke, response };
std::string text(AnalyticsEventAction action);

// One analytics event: its name, its category and the optional label part that
// goes in front of the caller's label. Payload events take their payload as the
// text that the record carries.
struct AnalyticsEventName {
    std::string name;
    std::string category;
    std::optional<std::string> extraParams;

    static AnalyticsEventName sendCommand(const std::string& commandName);
    static AnalyticsEventName sendOneTimeBLECommand(const std::string& commandName);
    static AnalyticsEventName changeConnectivity(const std::string& connectivityType);
    static AnalyticsEventName fetchLastHistory(std::int64_t turnOnCount);
    static AnalyticsEventName serverError(const std::string& apiCall,
                                          const std::optional<std::string>& error);
    static AnalyticsEventName awsError(const std::string& error);
    static AnalyticsEventName configureSDK();
    static AnalyticsEventName refreshToken();
    static AnalyticsEventName refreshRobotDetails();
    static AnalyticsEventName login();
    static AnalyticsEventName register_();
    static AnalyticsEventName connectWithOrvelan();
    static AnalyticsEventName connectWithSocial();
    static AnalyticsEventName connectWithApple();
    static AnalyticsEventName scanForRobots();
    static AnalyticsEventName scanQRcode();
    static AnalyticsEventName disconnectFromRobot();
    static AnalyticsEventName connectToRobot();
    static AnalyticsEventName switchMUScanner();
    static AnalyticsEventName autoSwitchMUScanner();
    static AnalyticsEventName fetchInternalData();
    static AnalyticsEventName fetchHistory();
    static AnalyticsEventName fetchRobotFeatures();
    static AnalyticsEventName forgotPassword();
    static AnalyticsEventName isEmailExists();

    bool operator==(const AnalyticsEventName&) const = default;
};

// Where events go. The kit's analytics store replaces the default, which only
// keeps the events of the run in memory.
class AnalyticsTracker {
  public:
    static std::shared_ptr<AnalyticsTracker> makeDefault(platform::Runtime& rt);
    virtual ~AnalyticsTracker() = default;
    virtual void trackEvent(const AnalyticsEventName& event, AnalyticsEventAction action,
                            const std::optional<std::string>& label,
                            const std::optional<ValueMap>& metaData) = 0;
};

// Callable from any thread (records arrive from the host's calls and from the
// main queue alike): the records are guarded by a mutex.
class InMemoryAnalytics final : public AnalyticsTracker {
  public:
    struct Record {
        AnalyticsEventName event;
        AnalyticsEventAction action;
        std::optional<std::string> label;
        std::optional<ValueMap> metaData;
    };
    void trackEvent(const AnalyticsEventName& event, AnalyticsEventAction action,
                    const std::optional<std::string>& label,
                    const std::optional<ValueMap>& metaData) override;
    std::vector<Record> records() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
};

class SDKAnalyticsManager {
  public:
    // Records one event; never fails towards the caller and never blocks.
    // Callable from any thread.
    static void trackEvent(const AnalyticsEventName& event, AnalyticsEventAction action,
                           const std::optional<std::string>& label = std::nullopt,
                           const std::optional<ValueMap>& metaData = std::nullopt);
};

}  // namespace quellarion
