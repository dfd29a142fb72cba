#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ble/BLEScannerManagerLink.h"
#include "ble/BLEScannerUtiles.h"
#include "foundation/HostCallback.h"
#include "foundation/QuellarionResponse.h"
#include "foundation/SDKLogger.h"
#include "platform/BleCentralDelegate.h"
#include "platform/BleCentralManager.h"
#include "platform/Timer.h"
#include "quellarion/QuellarionBLEScanner.h"

namespace quellarion {

// The scanner's state and steps, on the main queue. It listens to the central
// through the central's event dispatcher from its creation until the scan
// stops (or a connection attempt takes the central), next to the connection's
// own delegate, and reports through the host delegate kept in the link.
class QUELLARION_NO_EXPORT QuellarionBLEScanner::Core final
    : public platform::BleCentralDelegate,
      public std::enable_shared_from_this<Core> {
  public:
    static constexpr auto kScanTime = std::chrono::seconds(25);
    static constexpr auto kReadyDelay = std::chrono::milliseconds(2000);
    static constexpr auto kLastPeripheralDelay = std::chrono::milliseconds(1000);

    // Made on any thread; everything else runs on the main queue, start() first.
    Core();
    // Completes a QR lookup still on its way with a failure.
    ~Core() override;

    // Runs a host callback: one that throws is logged and goes no further.
    template <class F>
    static void callHost(F&& f) {
        detail::callHost(std::forward<F>(f));
    }

    // The steps of the public calls (main queue).
    void start(std::weak_ptr<BLEScanDataDelegate> delegate);
    void startScanning();
    void stopScanning();
    void fetchRobotViaQrCode(const std::string& qrCode, QrCodeCompletion completion);
    void tryToFetchLastConnectedPeripherl(const std::optional<std::string>& uuid);

    // BleCentralDelegate
    void centralManagerDidUpdateState(platform::BleManagerState state) override;
    void centralManagerDidDiscover(const std::shared_ptr<platform::BlePeripheral>& peripheral,
                                   const platform::BleAdvertisement& advertisement,
                                   int rssi) override;

  private:
    using ModelPtr = std::shared_ptr<BLEScannedRobotModel>;

    void listen();
    void stopListening();
    void startTimer();
    void noDeviceFound();
    void centralTaken();
    // Adds a model and runs the list step.
    void list(ModelPtr model);
    bool isListed(const std::string& name) const;
    void getRobotDetailsByMU(const std::string& name,
                             const std::shared_ptr<platform::BlePeripheral>& peripheral,
                             std::int64_t rssi, const BLEScannerUtiles::NameAndType& nameAndType);
    void qrAnswered(std::uint64_t id, const QuellarionResponse<ValueMap>& response);
    QrCodeCompletion takeQr(std::uint64_t id);
    void reportStatus(const StatusDictionary& status);

    std::shared_ptr<platform::BleCentralManager> m_central;
    std::unordered_set<std::string> m_bleNames;
    std::vector<ModelPtr> m_peripheralArray;
    platform::Timer m_scanningTimer;
    platform::Timer m_readyTimer;
    platform::Timer m_lastPeripheralTimer;
    bool m_listening = false;
    bool m_scanning = false;
    std::uint64_t m_nextQr = 0;
    std::map<std::uint64_t, QrCodeCompletion> m_pendingQr;
};

}  // namespace quellarion
