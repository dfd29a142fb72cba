#pragma once

#include <memory>
#include <string>

#include "quellarion/QuellarionExport.h"
#include "quellarion/QuellarionSettings.h"

namespace quellarion {

/// The host's log sink. The kit holds it weakly (see setLogsDelegate()).
class QUELLARION_EXPORT QuellarionLogsProtocol {
  public:
    virtual ~QuellarionLogsProtocol() = default;
    /// One log line of the kit, while the debug switch is on. Called on the
    /// thread that logs (any thread): the sink must be thread-safe and return
    /// quickly. No line carries a password, token, key or Wi-Fi password. A
    /// call that throws is caught; the failure goes to the system log only.
    virtual void qelLogs(const std::string& log) = 0;
};

/// The kit's configuration, and its lifecycle as a host meets it:
///
/// 1. Settings (optional). QuellarionApp::setSettings() with the fields to
///    change (REST hosts, CA file, timeout, directories), then
///    setIsDebugEnabled() and setLogsDelegate() as wanted.
/// 2. configure(), before any other call of the kit. It reads
///    "QuellarionSDK-Info.plist" and fixes the REST base URL of the environment.
///    A call made before it that would reach the maker's server or the robot
///    is a programming error of the host: the process stops, on the kit's
///    queue, with "Quellarion SDK is not configure properly please run
///    'QuellarionApp.configure()' in AppDelegate". These are every server flow
///    of QuellarionLoginManager (once it has found the network up and the form
///    values sendable), the scanner's fetchRobotViaQrCode() (with a valid QR
///    text) and switchMU(), the server lookup of a robot that a scan or
///    tryToFetchLastConnectedPeripherl() finds (any robot but a new power
///    supply), and the robot controller's connectToRobot(),
///    disconnectFromRobot(), sendCommand(), sendOneTimeBLECommand(),
///    getRobotInternalData(), fetchHistoryData(), fetchLastHistoryRecord() and
///    switchConnectivity() to Bluetooth while the cloud is in use. The other
///    calls answer as usual: this class's own, logout() and isLoggedIn(),
///    creating a scanner, startScanning() and stopScanning(), the controller's
///    setDelegate(), delegate(), getConnectionStatus(), historyDataReady() and
///    the other switches, and QuellarionRuntime's calls. The message is the
///    same on every system: "AppDelegate" stands for where the host calls
///    configure().
///    A second configure() is accepted: it reads the file again (a new
///    "AppKey" and "Environment" take effect; without an "Environment" the one
///    in force stays), asks again for a renewal of the signed-in user's token
///    and for the selected robot's details, and keeps everything else (the
///    signed-in user, the selected robot, a connection, the analytics
///    records). A missing or bad file stops the process then too.
/// 3. Use. Calls may come from any thread; none blocks on the network. Every
///    completion runs exactly once, on the kit's main queue (the kit's own
///    thread, or the host's thread while it pumps, see QuellarionRuntime),
///    never inside the caller's own call. A completion that throws is caught
///    and logged; it goes no further.
/// 4. QuellarionRuntime::shutdown() at the end: every completion still owed
///    runs once, before it returns, with generalError ("-101") "Quellarion SDK
///    is shut down"; then it stops the kit's thread and its network worker.
///    Afterwards nothing runs the main queue and no delegate is called, so a
///    call with a completion does not wait for it: it completes at once, on
///    the calling thread, with the same status. Calls that return a value
///    still answer (on the calling thread).
///
/// The kit holds every host object it is given (the logs delegate, later the
/// scanner's and the controller's delegates) weakly: the host keeps them alive
/// for as long as it wants their calls; a delegate that is gone is skipped.
class QUELLARION_EXPORT QuellarionApp {
  public:
    QuellarionApp() = default;

    /// Reads "QuellarionSDK-Info.plist" from the host's bundle ("AppKey",
    /// "Environment") and configures the kit. A missing or bad file is a
    /// programming error of the host: the process stops with a message. It
    /// may be called again (see above). Runs on the calling thread.
    static void configure();

    /// "V" + the kit's short version + "b" + its build number.
    static std::string SDKVersion();

    ///@{
    /// The debug switch: log lines are written only while it is on. Any thread.
    static bool isDebugEnabled();
    static void setIsDebugEnabled(bool enabled);
    ///@}

    ///@{
    /// The host's log sink. Held weakly: the kit does not keep it alive, so the
    /// host keeps its own std::shared_ptr for as long as it wants the lines; once
    /// that is gone, log lines are no longer handed to it (and logsDelegate()
    /// gives nullptr).
    static std::shared_ptr<QuellarionLogsProtocol> logsDelegate();
    static void setLogsDelegate(const std::shared_ptr<QuellarionLogsProtocol>& delegate);
    ///@}

    ///@{
    /// The kit's settings (QuellarionSettings.h). Apply them before configure().
    /// settings() gives the ones in force, to change a field and set them back.
    static QuellarionSettings settings();
    static void setSettings(const QuellarionSettings& settings);
    ///@}

    ///@{
    /// Where the host's bundle lies (default: the directory of the executable)
    /// and where the kit keeps its data (default: $XDG_DATA_HOME/quellarion).
    /// Set them before configure(). The same as the settings' bundleDirectory
    /// and dataDirectory.
    static void setBundleDirectory(const std::string& directory);
    static void setDataDirectory(const std::string& directory);
    ///@}
};

}  // namespace quellarion
