#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/bluez/BluezBackend.h"
#include "platform/linux/bluez/BluezCommon.h"

namespace quellarion::platform {

// What only the bus thread touches: the exported objects of the phone's GATT
// applications, the device requests waiting for the kit's answer, and the
// notification sockets.
struct BluezBackend::BusSide {
    struct App {
        std::vector<std::unique_ptr<sdbus::IObject>> objects;  // root first
    };
    struct Pending {
        Results result;
        std::uint16_t mtu = 23;
        int manager = 0;
    };
    struct Socket {
        int fd = -1;
        int manager = 0;
        std::deque<std::pair<std::vector<std::uint8_t>, std::function<void()>>> waiting;
        std::function<void()> ended;  // the other end closed it
    };

    BluezBus* bus = nullptr;
    std::map<int, App> apps;
    std::map<std::uint64_t, Pending> pending;
    std::map<std::uint64_t, Socket> sockets;
    std::uint64_t nextToken = 0;

    void releaseAll();
    void closeSocket(std::uint64_t token);
    void closeSocketsOf(int manager);
    // Asks bluetoothd to forget the application at `root`; nobody waits for the
    // answer.
    void unregisterApplication(const std::string& adapter, const std::string& root,
                               std::chrono::milliseconds timeout);
    // Watches the socket for its end and, while values wait, for room.
    void watchSocket(std::uint64_t token);
    void onSocket(std::uint64_t token, short revents);
    // Writes the waiting values while the socket takes them.
    void pump(std::uint64_t token);
};

}  // namespace quellarion::platform
