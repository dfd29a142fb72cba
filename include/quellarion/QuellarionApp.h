#pragma once

#include <memory>
#include <string>

namespace quellarion {

// The host's log sink. The kit holds it weakly.
class QuellarionLogsProtocol {
  public:
    virtual ~QuellarionLogsProtocol() = default;
    virtual void qelLogs(const std::string& log) = 0;
};

// The kit's configuration. The host calls configure() once at start-up, before
// any other call of the kit.
class QuellarionApp {
  public:
    QuellarionApp() = default;

    // Reads "QuellarionSDK-Info.plist" from the host's bundle ("AppKey",
    // "Environment") and configures the kit. A missing or bad file is a
    // programming error of the host: the process stops with a message.
    static void configure();

    // "V" + the kit's short version + "b" + its build number.
    static std::string SDKVersion();

    // The debug switch: log lines are written only while it is on.
    static bool isDebugEnabled();
    static void setIsDebugEnabled(bool enabled);

    // The host's log sink, held weakly: the kit does not keep it alive.
    static std::shared_ptr<QuellarionLogsProtocol> logsDelegate();
    static void setLogsDelegate(const std::shared_ptr<QuellarionLogsProtocol>& delegate);

    // Where the host's bundle lies (default: the directory of the executable)
    // and where the kit keeps its data (default: $XDG_DATA_HOME/quellarion).
    // Set them before configure().
    static void setBundleDirectory(const std::string& directory);
    static void setDataDirectory(const std::string& directory);
};

}  // namespace quellarion
