#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quellarion/BLEScanDataDelegate.h"
#include "quellarion/QuellarionExport.h"
#include "quellarion/StatusDictionary.h"
#include "quellarion/Value.h"

namespace quellarion {

/// Finds the robots near the host device over Bluetooth, identifies a robot
/// from its QR code and moves a robot to a new motor unit on the maker's server.
///
/// The host creates one with its BLEScanDataDelegate and keeps it for as long as
/// it wants reports. A scan runs from startScanning() until stopScanning(), a
/// QR match, or 25 s without any robot found (then BLEStatus "-96"); once a
/// robot is listed, the scan runs until it is stopped. Each advertised name is
/// handled once per scan. New power supplies are listed at once; every other
/// robot is first looked up on the maker's server by its motor-unit serial
/// (which needs a signed-in user) and listed with its details; a lookup that
/// fails on its way (a "-1000" request error) is logged, and the robot is
/// not listed in that scan.
///
/// Threading: calls may come from any thread and return at once; the work runs
/// on the kit's main queue. Every completion runs there exactly once, never
/// inside the host's own call; a completion that throws is caught and logged.
/// A lookup or switch still on its way at QuellarionRuntime::shutdown()
/// completes before that returns, with "-101" "Quellarion SDK is shut down";
/// after it a call with a completion completes it at once, on the calling
/// thread, with the same status, and the delegate hears nothing more.
///
/// Before QuellarionApp::configure() a scanner may be made and a scan started
/// and stopped, but whatever reaches the maker's server stops the process
/// (see QuellarionApp.h): the lookup of a robot found (any robot but a new
/// power supply), fetchRobotViaQrCode() with a valid QR text and switchMU().
///
/// Destroying the scanner stops its reports and timers; a QR lookup still on its
/// way then completes with "-101" "Scanner was released".
///
/// Robot dictionaries are described in BLEScanDataDelegate.h. Status
/// dictionaries have one entry, from the status code as text to its
/// description ("1" to "StatusCode: 1 - Success").
class QUELLARION_EXPORT QuellarionBLEScanner {
  public:
    /// (robot dictionary when found, status).
    using QrCodeCompletion = std::function<void(const std::optional<ValueMap>& robot,
                                                const std::optional<StatusDictionary>& status)>;
    /// (the server switched, the robot's dictionary with its new details when the
    /// robot is among the robots listed, status).
    using SwitchMUCompletion =
        std::function<void(bool success, const std::optional<ValueMap>& robot,
                           const std::optional<StatusDictionary>& status)>;

    /// Makes `delegate` the scanners' delegate (held weakly). When Bluetooth is
    /// on, BLEStatus "1" follows after 2 s.
    explicit QuellarionBLEScanner(const std::shared_ptr<BLEScanDataDelegate>& delegate);
    ~QuellarionBLEScanner();
    QuellarionBLEScanner(const QuellarionBLEScanner&) = delete;
    QuellarionBLEScanner& operator=(const QuellarionBLEScanner&) = delete;

    /// Starts a new scan with an empty list. Without a network: BLEStatus "-100";
    /// with Bluetooth not on: BLEStatus "-86". Stores Bluetooth as the chosen
    /// transport.
    void startScanning();
    /// Stops the scan and its timer.
    void stopScanning();

    /// Reads the robot serial from the QR text, asks the server for the robot and
    /// answers with the listed robot whose name is the robot's motor unit (the
    /// scan stops then), so the robot must have been found by a scan first.
    ///
    /// The QR text: the robot serial is what follows its last "=" (the whole
    /// text when it has none), and it must be exactly 10 characters whose 1st,
    /// 7th and 8th are letters (any other character may be anything but is
    /// usually a digit); the text is not trimmed, so a trailing newline or
    /// blank makes it invalid. Accepted: "T4460MXK21",
    /// "https://robots.example/r?id=7&sn=T4460MXK21" (serial "T4460MXK21").
    /// Refused with "-97": "T4460MXK211" (11 characters), "4T460MXK21" (a digit
    /// first), "T4460M1K21" (a digit 7th), "sn=T4460MXK21=" (nothing after the
    /// last "="), a motor-unit name such as "K7351PVN".
    ///
    /// Statuses: "1" found; "-100" no network; "-97" invalid QR code (nothing
    /// is sent); "-98" the robot is not among the robots listed; "-99" the
    /// server sent no details; "-1000" the request failed on its way (the
    /// transport's text, see QuellarionLoginManager.h); the server's refusal
    /// otherwise.
    void fetchRobotViaQrCode(const std::string& qrCode, QrCodeCompletion completion);

    /// Looks for the power supply last connected (its identifier as UUID text)
    /// among the devices the host device knows; after 1 s, it is looked up on
    /// the server and listed like a scanned robot. A 25 s timer as for a scan
    /// runs meanwhile. Does nothing for an absent or malformed identifier.
    void tryToFetchLastConnectedPeripherl(
        const std::optional<std::string>& lastPeripheralStringUUID);

    /// Tells the server that the robot with robotSerial now has the motor unit
    /// motorUnitSerial, then reads the robot's details again. Stores Bluetooth as
    /// the chosen transport. Statuses: "1" switched and read again; "-100" no
    /// network; "-85" the switch failed (the motor unit is not free, or the
    /// server refused); "-87" switched, but the new details could not be read
    /// or matched to a listed robot; "-1000" a request failed on its way (the
    /// transport's text, see QuellarionLoginManager.h), with success false
    /// when it was the switch and true when it was the reading that followed.
    /// Callable on a scanner or on the class.
    static void switchMU(const std::string& robotSerial, const std::string& motorUnitSerial,
                         SwitchMUCompletion completion);

  private:
    class Core;  // declared only: its definition is in the kit
    std::shared_ptr<Core> m_core;
};

}  // namespace quellarion
