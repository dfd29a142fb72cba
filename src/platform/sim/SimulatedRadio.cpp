/*
 * Simulates a Bluetooth radio in memory, joining the phone's central and peripheral-manager roles
 * to devices that a simulator or test drives through handles. The radio's device table holds the
 * shared state: link, configuration, enabled notifications and subscriptions. Calls from either
 * side change that table at once, while the reports about the change are posted to the main queue
 * after the link's latency. Because time passes in between, many posted tasks look the device up
 * again and check its state before they report. The phone-side objects and the handles hold the
 * radio weakly, so calls made after it is gone do nothing or return an empty result.
 */
#include "platform/sim/SimulatedRadio.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/WeakList.h"

namespace quellarion::platform {

namespace {

BleError notConnectedError() {
    return {BleError::Code::notConnected, "The peripheral is not connected."};
}

// With an MTU of 185 the limit is 182 bytes. An MTU of 3 or less gives 0, since the unsigned
// subtraction would otherwise wrap round to a huge limit.
std::size_t payloadLimit(std::size_t mtu) {
    return mtu > 3 ? mtu - 3 : 0;
}

}  // namespace

template <class F>
void SimulatedRadio::afterLatency(const std::string& id, F&& task) {
    // The latency is read when the task is queued, so a later setLatency() does not move reports
    // already under way. A device that is unknown or out of range counts as having none.
    Clock::duration latency{};
    if (const auto* dev = device(id)) {
        latency = dev->config.latency;
    }
    // The queued task must not keep the radio alive; if the radio is destroyed first, the task
    // does nothing.
    std::weak_ptr<SimulatedRadio> weak = weak_from_this();
    auto run = [weak, fn = std::forward<F>(task)]() mutable {
        if (auto self = weak.lock()) {
            fn(*self);
        }
    };
    if (latency > Clock::duration::zero()) {
        m_queue.postAfter(latency, std::move(run));
    } else {
        // Even without latency the task goes through the queue instead of being called here, so
        // that a delegate or listener is not entered from inside the call that caused the report.
        m_queue.post(std::move(run));
    }
}

// ---------------------------------------------------------------- peripheral

class SimulatedRadio::PeripheralImpl final : public BlePeripheral,
                                             public std::enable_shared_from_this<PeripheralImpl> {
  public:
    PeripheralImpl(std::weak_ptr<SimulatedRadio> radio, std::string id)
        : m_radio(std::move(radio)), m_id(std::move(id)) {}

    std::string identifier() const override { return m_id; }
    std::optional<std::string> name() const override {
        // The name comes from the device's present configuration, so a changed GAP name shows at
        // once, and a device out of range has no name.
        auto r = m_radio.lock();
        const auto* dev = r ? r->device(m_id) : nullptr;
        return dev ? dev->config.gapName : std::nullopt;
    }
    ConnectionState state() const override {
        auto r = m_radio.lock();
        if (!r) {
            return ConnectionState::disconnected;
        }
        // Also for a device out of range: an attempt to reach it is pending.
        const auto it = r->m_devices.find(m_id);
        if (it == r->m_devices.end() || it->second.link == Link::none) {
            return ConnectionState::disconnected;
        }
        return it->second.link == Link::connecting ? ConnectionState::connecting
                                                   : ConnectionState::connected;
    }
    void setDelegate(std::weak_ptr<BlePeripheralDelegate> delegate) override {
        m_delegate = std::move(delegate);
    }

    void discoverServices(const std::optional<std::vector<std::string>>& filter) override {
        // Discovery reads the device's database when the report runs, not when it was asked for,
        // and adds to what earlier discoveries on this link found. A missing or empty filter lets
        // every service through. A filter that matches nothing still ends in a report without
        // error.
        report([filter](PeripheralImpl& self, Device* dev, BlePeripheralDelegate* d) {
            if (!dev) {
                if (d) {
                    d->peripheralDidDiscoverServices(self, notConnectedError());
                }
                return;
            }
            for (const auto& svc : dev->config.services) {
                if (filter && !filter->empty() && !containsUuid(*filter, svc.uuid)) {
                    continue;
                }
                const auto uuid = normalizedUuid(svc.uuid);
                auto known = std::find_if(self.m_services.begin(), self.m_services.end(),
                                          [&uuid](const BleService& s) { return s.uuid == uuid; });
                if (known == self.m_services.end()) {
                    // The service is stored without its characteristics; discoverCharacteristics()
                    // fills them in. Until then hasNotifying() finds nothing in it and
                    // setNotifyValue() reports invalidParameters.
                    self.m_services.push_back(BleService{uuid, svc.primary, {}});
                }
            }
            if (d) {
                d->peripheralDidDiscoverServices(self, std::nullopt);
            }
        });
    }

    void discoverCharacteristics(const std::optional<std::vector<std::string>>& filter,
                                 const std::string& serviceUuid) override {
        const auto service = normalizedUuid(serviceUuid);
        report([filter, service](PeripheralImpl& self, Device* dev, BlePeripheralDelegate* d) {
            // Two records must both hold the service: the phone's own list, which shows that it
            // was discovered on this link, and the device's database, from which the
            // characteristics are read. If the link is down, that error is reported in preference
            // to the missing service.
            auto mine = std::find_if(self.m_services.begin(), self.m_services.end(),
                                     [&service](const BleService& s) { return s.uuid == service; });
            const BleService* theirs = nullptr;
            if (dev) {
                for (const auto& s : dev->config.services) {
                    if (normalizedUuid(s.uuid) == service) {
                        theirs = &s;
                    }
                }
            }
            if (!dev || mine == self.m_services.end() || !theirs) {
                if (d) {
                    d->peripheralDidDiscoverCharacteristics(
                        self, service,
                        dev ? BleError{BleError::Code::invalidParameters,
                                       "The service has not been discovered."}
                            : notConnectedError());
                }
                return;
            }
            // Each characteristic is taken by value, so normalizing its UUID leaves the device's
            // configuration as it was given.
            for (auto c : theirs->characteristics) {
                if (filter && !filter->empty() && !containsUuid(*filter, c.uuid)) {
                    continue;
                }
                c.uuid = normalizedUuid(c.uuid);
                // Repeated discovery, perhaps with an overlapping filter, must not list a
                // characteristic twice. Asking for A and then for A and B leaves A and B.
                if (std::find_if(mine->characteristics.begin(), mine->characteristics.end(),
                                 [&c](const BleCharacteristic& k) { return k.uuid == c.uuid; }) ==
                    mine->characteristics.end()) {
                    mine->characteristics.push_back(c);
                }
            }
            if (d) {
                d->peripheralDidDiscoverCharacteristics(self, service, std::nullopt);
            }
        });
    }

    std::vector<BleService> services() const override { return m_services; }

    void setNotifyValue(bool enabled, const std::string& serviceUuid,
                        const std::string& characteristicUuid) override {
        const auto service = normalizedUuid(serviceUuid);
        const auto characteristic = normalizedUuid(characteristicUuid);
        // The outcome is settled from the state at the time of the call, and the posted report
        // carries that outcome even if the link changes during the latency.
        auto radio = m_radio.lock();
        auto* dev = radio ? radio->device(m_id) : nullptr;
        const bool connected = dev && dev->link == Link::connected;
        const bool known = hasNotifying(service, characteristic);
        if (connected && known) {
            // Takes effect now; both sides hear of it after the latency.
            const bool changed = enabled ? dev->phoneNotifying.insert(characteristic).second
                                         : dev->phoneNotifying.erase(characteristic) > 0;
            if (changed) {
                const auto id = m_id;
                radio->afterLatency(id, [id, characteristic, enabled](SimulatedRadio& r) {
                    auto* dv = r.device(id);
                    // The listener is looked up on delivery, so a device that has left the range
                    // meanwhile hears nothing.
                    if (auto l = dv ? dv->listener.lock() : nullptr) {
                        l->deviceNotificationsChanged(characteristic, enabled);
                    }
                });
            }
        }
        report([connected, known, enabled, characteristic](PeripheralImpl& self, Device*,
                                                           BlePeripheralDelegate* d) {
            if (!d) {
                return;
            }
            if (!connected) {
                d->peripheralDidUpdateNotificationState(self, characteristic, false,
                                                        notConnectedError());
            } else if (!known) {
                d->peripheralDidUpdateNotificationState(
                    self, characteristic, false,
                    BleError{BleError::Code::invalidParameters,
                             "The characteristic has not been discovered or does not notify."});
            } else {
                d->peripheralDidUpdateNotificationState(self, characteristic, enabled,
                                                        std::nullopt);
            }
        });
    }

    void readRSSI() override {
        report([](PeripheralImpl& self, Device* dev, BlePeripheralDelegate* d) {
            if (!d) {
                return;
            }
            if (!dev) {
                // The 0 only fills the argument; the error tells the delegate that there is no
                // reading.
                d->peripheralDidReadRSSI(self, 0, notConnectedError());
            } else {
                d->peripheralDidReadRSSI(self, dev->config.rssi, std::nullopt);
            }
        });
    }

    // A value the device notified; delivered by the radio (already posted).
    void deliverValue(const std::string& characteristic, const std::vector<std::uint8_t>& value) {
        if (auto d = m_delegate.lock()) {
            d->peripheralDidUpdateValue(*this, characteristic, value, std::nullopt);
        }
    }
    // Discovered services belong to a single link. They are cleared both when a link is made and
    // when it is dropped, so the phone has to discover again after reconnecting.
    void forgetServices() { m_services.clear(); }

  private:
    // Searches only what the phone has discovered, with UUIDs already normalized by the caller.
    // Either the notify or the indicate property is enough.
    bool hasNotifying(const std::string& service, const std::string& characteristic) const {
        for (const auto& s : m_services) {
            if (s.uuid != service) {
                continue;
            }
            for (const auto& c : s.characteristics) {
                if (c.uuid == characteristic &&
                    (c.has(BleCharacteristic::notify) || c.has(BleCharacteristic::indicate))) {
                    return true;
                }
            }
        }
        return false;
    }

    // Posts a report after the link latency. The task gets the device when the
    // link is connected then (else null) and the delegate when it is alive.
    template <class F>
    void report(F&& task) {
        auto radio = m_radio.lock();
        if (!radio) {
            return;
        }
        // A weak reference lets the peripheral be released while a report is pending; the report
        // is then dropped.
        std::weak_ptr<PeripheralImpl> weak = shared_from_this();
        radio->afterLatency(m_id, [weak, fn = std::forward<F>(task)](SimulatedRadio& r) mutable {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            auto* dev = r.device(self->m_id);
            // From here on, null stands for every way of not being connected: out of range, still
            // connecting or disconnected. The tasks therefore test a single pointer.
            if (dev && dev->link != Link::connected) {
                dev = nullptr;
            }
            auto delegate = self->m_delegate.lock();
            fn(*self, dev, delegate.get());
        });
    }

    std::weak_ptr<SimulatedRadio> m_radio;
    std::string m_id;
    // Held weakly and locked when a report runs, so a delegate set during the latency receives the
    // report and one destroyed meanwhile is skipped.
    std::weak_ptr<BlePeripheralDelegate> m_delegate;
    // What the phone has discovered on the current link, under normalized UUIDs. It can be a part
    // of the device's database and starts empty with each connection.
    std::vector<BleService> m_services;
};

// ---------------------------------------------------------------- central

class SimulatedRadio::CentralImpl final : public BleCentralManager {
  public:
    // The radio owns its central, so the central refers back weakly; two strong references would
    // keep both alive for good.
    CentralImpl(std::weak_ptr<SimulatedRadio> radio, MainQueue& queue)
        : m_radio(std::move(radio)), m_events(queue) {}

    BleManagerState state() const override {
        auto r = m_radio.lock();
        return r ? r->m_power : BleManagerState::unknown;
    }
    BleCentralEventDispatcher& events() override { return m_events; }

    // Starting a scan replaces the one in progress. Filter, flags and generation have to be set
    // before the loop, because matchesScan() and reportAdvertisement() read them. Unless the radio
    // is powered on, the call has no effect.
    void scanForPeripherals(const std::optional<std::vector<std::string>>& serviceUuids,
                            ScanOptions options) override {
        auto r = m_radio.lock();
        if (!r || r->m_power != BleManagerState::poweredOn) {
            return;
        }
        r->m_scanning = true;
        // Advertisements queued for the previous scan carry the old number and are dropped on
        // arrival, even though m_scanning is true again by then.
        ++r->m_scanGeneration;
        r->m_scanFilter = serviceUuids;
        r->m_allowDuplicates = options.allowDuplicates;
        // Each scan may report a device once more, even one that the previous scan had already
        // reported.
        r->m_reportedInScan.clear();
        r->m_scanTimer.cancel();
        for (auto& [id, dev] : r->m_devices) {
            if (r->matchesScan(dev)) {
                r->reportAdvertisement(id);
            }
        }
        // Repeats are needed only when duplicates are wanted. Otherwise the loop above reports the
        // devices present now, and addDevice() and setAdvertising() report those that start to
        // advertise later.
        if (options.allowDuplicates) {
            std::weak_ptr<SimulatedRadio> weak = r;
            // The timer is a member of the radio, so its callback holds the radio weakly rather
            // than keeping its own owner alive.
            r->m_scanTimer.scheduleRepeating(r->m_advertisingInterval, [weak] {
                if (auto self = weak.lock()) {
                    self->scanTick();
                }
            });
        }
    }
    void stopScan() override {
        if (auto r = m_radio.lock()) {
            r->m_scanning = false;
            r->m_scanTimer.cancel();
        }
    }
    bool isScanning() const override {
        auto r = m_radio.lock();
        return r && r->m_scanning;
    }

    void connect(const std::shared_ptr<BlePeripheral>& peripheral, ConnectOptions) override {
        auto r = m_radio.lock();
        if (!r || !peripheral || r->m_power != BleManagerState::poweredOn) {
            return;
        }
        const auto id = normalizedUuid(peripheral->identifier());
        auto it = r->m_devices.find(id);
        if (it == r->m_devices.end() || it->second.link != Link::none) {
            return;  // unknown to this radio, or connecting / connected already
        }
        // The link is marked before anything is posted. That makes state() answer connecting at
        // once and turns a second connect() into a no-op.
        it->second.link = Link::connecting;
        if (it->second.inRange) {
            r->completeConnection(id);
        }
        // Out of range: the attempt waits until the device is back (no timeout).
    }

    void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral) override {
        auto r = m_radio.lock();
        if (!r || !peripheral) {
            return;
        }
        const auto id = normalizedUuid(peripheral->identifier());
        auto it = r->m_devices.find(id);
        if (it == r->m_devices.end() || it->second.link == Link::none) {
            return;
        }
        // This case is handled apart because dropLink() looks the device up through device(),
        // which returns null out of range, and would leave the attempt pending.
        if (!it->second.inRange) {
            // A pending attempt to a device out of range: it just ends.
            it->second.link = Link::none;
            auto p = r->peripheralFor(id);
            r->afterLatency(id, [p](SimulatedRadio& radio) {
                radio.m_central->events().deliver(
                    BleCentralEventDispatcher::Disconnected{p, std::nullopt});
            });
            return;
        }
        // No error marks an end that the phone asked for. If the link was still connecting, the
        // task queued by completeConnection() finds it at none and returns.
        r->dropLink(id, std::nullopt, true);
    }

    std::vector<std::shared_ptr<BlePeripheral>> retrievePeripherals(
        const std::vector<std::string>& withIdentifiers) override {
        std::vector<std::shared_ptr<BlePeripheral>> found;
        auto r = m_radio.lock();
        if (!r) {
            return found;
        }
        // Identifiers the radio has not seen are skipped, so the result can be shorter than the
        // request. Devices now out of range are included, which lets the phone start an attempt
        // that waits for their return.
        for (const auto& text : withIdentifiers) {
            const auto id = normalizedUuid(text);
            if (r->m_devices.count(id) != 0) {
                found.push_back(r->peripheralFor(id));
            }
        }
        return found;
    }

  private:
    std::weak_ptr<SimulatedRadio> m_radio;
    BleCentralEventDispatcher m_events;
};

// ---------------------------------------------------------------- peripheral manager

class SimulatedRadio::PeripheralManagerImpl final
    : public BlePeripheralManager,
      public std::enable_shared_from_this<PeripheralManagerImpl> {
  public:
    explicit PeripheralManagerImpl(std::weak_ptr<SimulatedRadio> radio)
        : m_radio(std::move(radio)) {}

    BleManagerState state() const override {
        auto r = m_radio.lock();
        return r ? r->m_power : BleManagerState::unknown;
    }

    // A newly set delegate is told the current state through the queue, so it need not wait for
    // the next power change to learn it.
    void setDelegate(std::weak_ptr<BlePeripheralManagerDelegate> delegate) override {
        m_delegate = std::move(delegate);
        postState();
    }

    void addService(const BleService& service) override {
        auto r = m_radio.lock();
        if (!r) {
            return;
        }
        auto uuid = normalizedUuid(service.uuid);
        std::optional<BleError> error;
        // The call returns nothing, so failure too is reported through the delegate. A service
        // refused here is not kept for when the radio comes on; it has to be added again.
        if (r->m_power != BleManagerState::poweredOn) {
            error = BleError{BleError::Code::poweredOff, "Bluetooth is not powered on."};
        } else {
            replaceService(m_published, service);
            // Connected devices are told only after the new service is in m_published, since the
            // check of their subscriptions reads that list.
            r->phoneServicesChanged();
        }
        postToDelegate([uuid, error](BlePeripheralManagerDelegate& d) {
            d.peripheralManagerDidAddService(uuid, error);
        });
    }

    void removeAllServices() override {
        auto r = m_radio.lock();
        // With nothing published there is nothing to withdraw, and the devices are not told of a
        // change.
        if (!r || m_published.empty()) {
            m_published.clear();
            return;
        }
        m_published.clear();
        for (auto& [id, dev] : r->m_devices) {
            dev.subscriptions.erase(
                std::remove_if(dev.subscriptions.begin(), dev.subscriptions.end(),
                               [this](const Subscription& s) {
                                   // Subscriptions of other live managers stay. Those of this
                                   // manager, and of managers that no longer exist, are removed
                                   // without an unsubscribe report to the delegate.
                                   auto m = s.manager.lock();
                                   return !m || m.get() == this;
                               }),
                dev.subscriptions.end());
        }
        r->phoneServicesChanged();
    }

    // An update goes to all its targets or to none: size and capacity are checked for the whole
    // set before the first delivery is queued. True means accepted for sending, not received. With
    // no matching subscriber nothing is queued.
    bool updateValue(const std::vector<std::uint8_t>& value, const std::string& characteristicUuid,
                     const std::vector<BleCentral>& centrals) override {
        auto r = m_radio.lock();
        if (!r || r->m_power != BleManagerState::poweredOn) {
            return false;
        }
        auto characteristic = normalizedUuid(characteristicUuid);
        if (!publishes(characteristic)) {
            return false;
        }
        // The subscribed devices the caller names (all of them for none), in
        // the order subscribedCentrals() lists them.
        std::vector<const std::string*> targets;
        for (const auto& entry : r->m_devices) {
            const std::string& id = entry.first;
            const auto& dev = entry.second;
            if (dev.link != Link::connected || !isSubscribed(dev, characteristic)) {
                continue;
            }
            if (!centrals.empty() &&
                std::none_of(centrals.begin(), centrals.end(), [&id](const BleCentral& w) {
                    return sameNormalizedUuid(w.identifier, id);
                })) {
                continue;
            }
            // One target with too small an MTU fails the whole update. A value of 100 bytes fits
            // an MTU of 185, but if another target has an MTU of 50, its limit of 47 makes the
            // call return false.
            if (value.size() > payloadLimit(dev.config.mtu)) {
                return false;
            }
            targets.push_back(&id);
        }
        // Each target takes one slot until its delivery runs. With a capacity of 10 and 8 in
        // flight, two targets are accepted, while three would make 11 and are refused. The flag
        // remembers that the caller is owed a ready report.
        if (m_inFlight + targets.size() > r->m_txCapacity) {
            m_wantsReady = true;
            return false;
        }
        // One copy of the update, shared by the deliveries to every target.
        struct Update {
            std::string characteristic;
            std::vector<std::uint8_t> value;
        };
        const auto update =
            std::make_shared<const Update>(Update{std::move(characteristic), value});
        std::weak_ptr<PeripheralManagerImpl> weak = shared_from_this();
        for (const std::string* target : targets) {
            ++m_inFlight;
            r->afterLatency(*target, [weak, id = *target, update](SimulatedRadio& radio) {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                // The slot is freed before the device is checked, so a device that has
                // disconnected or unsubscribed meanwhile does not hold capacity.
                --self->m_inFlight;
                auto* dev = radio.device(id);
                // The subscription is checked again on arrival; an update sent before it ended is
                // dropped if it arrives afterwards.
                if (dev && dev->link == Link::connected &&
                    self->isSubscribed(*dev, update->characteristic)) {
                    if (auto l = dev->listener.lock()) {
                        l->deviceDidReceive(update->characteristic, update->value);
                    }
                }
                if (self->m_wantsReady && self->m_inFlight < radio.m_txCapacity) {
                    // Cleared before the delegate is called, because the delegate may well call
                    // updateValue() from the report. If that is refused again, the flag it sets
                    // must survive. With a capacity of 10, the report comes when the count falls
                    // to 9.
                    self->m_wantsReady = false;
                    if (auto d = self->m_delegate.lock()) {
                        d->peripheralManagerIsReadyToUpdateSubscribers();
                    }
                }
            });
        }
        return true;
    }

    std::vector<BleCentral> subscribedCentrals(
        const std::string& characteristicUuid) const override {
        std::vector<BleCentral> found;
        auto r = m_radio.lock();
        if (!r) {
            return found;
        }
        const auto characteristic = normalizedUuid(characteristicUuid);
        for (const auto& [id, dev] : r->m_devices) {
            if (dev.link == Link::connected && isSubscribed(dev, characteristic)) {
                // The length handed out is the usable payload, 182 bytes for an MTU of 185, and
                // reflects the MTU at the time of this call.
                found.push_back(BleCentral{id, payloadLimit(dev.config.mtu)});
            }
        }
        return found;
    }

    bool publishes(const std::string& characteristic, bool notifyingOnly = false) const {
        return holdsCharacteristic(m_published, characteristic, notifyingOnly);
    }
    bool isSubscribed(const Device& dev, const std::string& characteristic) const {
        return std::any_of(dev.subscriptions.begin(), dev.subscriptions.end(),
                           [this, &characteristic](const Subscription& s) {
                               return s.characteristic == characteristic &&
                                      s.manager.lock().get() == this;
                           });
    }
    const std::vector<BleService>& published() const { return m_published; }
    // Clears the list without telling anyone. setPowerState() uses it after dropping the links,
    // and the state report that follows is the delegate's only notice.
    void dropPublished() { m_published.clear(); }

    void postState() {
        auto r = m_radio.lock();
        if (!r) {
            return;
        }
        // The state is captured now, so two quick power changes give two reports with their own
        // values instead of the last value twice.
        postToDelegate([state = r->m_power](BlePeripheralManagerDelegate& d) {
            d.peripheralManagerDidUpdateState(state);
        });
    }
    // Posts a report to the delegate alive when it runs.
    template <class F>
    void postToDelegate(F&& task, std::optional<std::string> linkOf = std::nullopt) {
        auto r = m_radio.lock();
        if (!r) {
            return;
        }
        std::weak_ptr<PeripheralManagerImpl> weak = shared_from_this();
        auto run = [weak, fn = std::forward<F>(task)](SimulatedRadio&) mutable {
            auto self = weak.lock();
            auto d = self ? self->m_delegate.lock() : nullptr;
            if (d) {
                fn(*d);
            }
        };
        if (linkOf) {
            // Reports that concern a device wait for that device's latency, like the other reports
            // of its link.
            r->afterLatency(*linkOf, std::move(run));
        } else {
            r->afterLatency(std::string(), std::move(run));
        }
    }

  private:
    std::weak_ptr<SimulatedRadio> m_radio;
    std::weak_ptr<BlePeripheralManagerDelegate> m_delegate;
    std::vector<BleService> m_published;
    // Deliveries queued by updateValue() and not yet run, counted per target: one update to three
    // devices adds 3.
    std::size_t m_inFlight = 0;
    // Set when updateValue() is refused for lack of capacity, and cleared by the one ready report
    // that follows.
    bool m_wantsReady = false;
};

// ---------------------------------------------------------------- radio

std::shared_ptr<SimulatedRadio> SimulatedRadio::create(MainQueue& queue, BleManagerState initial) {
    std::shared_ptr<SimulatedRadio> radio(new SimulatedRadio(queue, initial));
    // The central needs a weak reference to the radio, which exists only once a shared_ptr owns
    // the object, so it is made here and not in the constructor. Code that delivers events relies
    // on m_central being set.
    radio->m_central = std::make_shared<CentralImpl>(radio, queue);
    return radio;
}

SimulatedRadio::SimulatedRadio(MainQueue& queue, BleManagerState initial)
    : m_queue(queue), m_power(initial), m_scanTimer(queue) {}

SimulatedRadio::~SimulatedRadio() = default;

std::shared_ptr<BleCentralManager> SimulatedRadio::centralManager() {
    return m_central;
}

std::shared_ptr<BlePeripheralManager> SimulatedRadio::makePeripheralManager() {
    auto manager = std::make_shared<PeripheralManagerImpl>(weak_from_this());
    addMember<PeripheralManagerImpl>(m_managers, manager);
    return manager;
}

std::size_t SimulatedRadio::livePeripheralManagers() const {
    return liveManagers().size();
}

std::vector<BleService> SimulatedRadio::phoneServices() const {
    std::vector<BleService> all;
    for (const auto& m : liveManagers()) {
        // The lists are simply joined, so a service published by two managers appears twice.
        all.insert(all.end(), m->published().begin(), m->published().end());
    }
    return all;
}

std::vector<std::shared_ptr<SimulatedRadio::PeripheralManagerImpl>> SimulatedRadio::liveManagers()
    const {
    return liveMembers(m_managers);
}

SimulatedRadio::Device* SimulatedRadio::device(const std::string& id) {
    auto it = m_devices.find(id);
    // Null covers both an unknown device and one out of range. Entries stay in the table after a
    // device leaves, so code that must see a pending attempt searches m_devices directly.
    return it == m_devices.end() || !it->second.inRange ? nullptr : &it->second;
}

const SimulatedRadio::Device* SimulatedRadio::device(const std::string& id) const {
    auto it = m_devices.find(id);
    return it == m_devices.end() || !it->second.inRange ? nullptr : &it->second;
}

std::shared_ptr<SimulatedRadio::PeripheralImpl> SimulatedRadio::peripheralFor(
    const std::string& id) {
    // One object is kept for each identifier, so discovery, retrieval and connection events all
    // hand the phone the same peripheral, with its delegate and state intact.
    auto& slot = m_peripherals[id];
    if (!slot) {
        slot = std::make_shared<PeripheralImpl>(weak_from_this(), id);
    }
    return slot;
}

void SimulatedRadio::toListener(const std::string& id, void (SimulatedDeviceListener::*report)()) {
    // The listener is taken now, not on delivery, because removeDevice() resets it right after
    // dropping the link and the disconnect report must still arrive. Counting first keeps the
    // lookup from creating an entry for an unknown id.
    auto listener =
        m_devices.count(id) ? m_devices[id].listener : std::weak_ptr<SimulatedDeviceListener>{};
    afterLatency(id, [listener, report](SimulatedRadio&) {
        if (auto l = listener.lock()) {
            ((*l).*report)();
        }
    });
}

void SimulatedRadio::setPowerState(BleManagerState state) {
    if (state == m_power) {
        return;
    }
    // Only a change away from powered on has anything to tear down. Moving between two other
    // states, or switching on, just sends the state reports.
    const bool leaving = m_power == BleManagerState::poweredOn;
    // Set before the teardown, so state() already gives the new value and calls that need the
    // radio on are refused.
    m_power = state;
    if (leaving) {
        m_scanning = false;
        m_scanTimer.cancel();
        for (auto& [id, dev] : m_devices) {
            if (dev.link != Link::none) {
                // The phone gets no report for each link, since the state change covers them all.
                // A device whose link was connected still hears that it ended.
                dropLink(id, std::nullopt, false);
            }
        }
        for (const auto& m : liveManagers()) {
            m->dropPublished();
        }
    }
    std::weak_ptr<SimulatedRadio> weak = weak_from_this();
    // A power change belongs to no link, so it is posted without latency. Scans and published
    // services do not come back with the power; the phone has to start them again.
    m_queue.post([weak, state] {
        if (auto self = weak.lock()) {
            self->m_central->events().deliver(BleCentralEventDispatcher::StateChanged{state});
        }
    });
    for (const auto& m : liveManagers()) {
        m->postState();
    }
}

std::shared_ptr<SimulatedDevice> SimulatedRadio::addDevice(
    SimulatedDevice::Config config, std::weak_ptr<SimulatedDeviceListener> listener) {
    // Shared by all radios in the process, so generated identifiers differ between radios as well.
    static std::atomic<std::uint64_t> counter{0};
    if (config.identifier.empty()) {
        char text[40];
        // The counter is printed as 12 hexadecimal digits, so the first device ends in
        // 000000000001. The text has 36 characters and fits the buffer with its terminator.
        std::snprintf(text, sizeof text, "5100E1A0-0000-4000-8000-%012llX",
                      static_cast<unsigned long long>(++counter));
        config.identifier = text;
    }
    const auto id = normalizedUuid(config.identifier);
    config.identifier = id;
    // An identifier seen before reuses its entry, which is how a returning device meets a
    // connection attempt left waiting while it was away.
    auto& dev = m_devices[id];
    const bool waitingConnect = dev.link == Link::connecting;
    dev.config = std::move(config);
    dev.listener = std::move(listener);
    dev.inRange = true;
    // Notifications and subscriptions belong to an earlier link and must not carry over to the
    // returning device.
    dev.phoneNotifying.clear();
    dev.subscriptions.clear();
    if (waitingConnect) {
        // The attempt now runs its normal course: after the new configuration's latency it can
        // succeed or be refused.
        completeConnection(id);
    } else {
        dev.link = Link::none;
        if (matchesScan(dev)) {
            // In a scan without duplicates, a device that was already reported, left and came back
            // is not reported a second time.
            reportAdvertisement(id);
        }
    }
    return std::make_shared<SimulatedDevice>(weak_from_this(), id);
}

void SimulatedRadio::removeDevice(const std::string& id) {
    auto it = m_devices.find(id);
    if (it == m_devices.end() || !it->second.inRange) {
        return;
    }
    // Only an established link is dropped. A link still connecting keeps that state, so the
    // attempt goes on waiting and addDevice() can complete it later.
    if (it->second.link == Link::connected) {
        // This has to come before the listener and the range flag are reset: dropLink() needs the
        // device in range and passes the listener on to the disconnect report.
        dropLink(id, BleError{BleError::Code::connectionLost, "The connection has timed out."},
                 true);
    }
    it->second.listener.reset();
    it->second.inRange = false;
}

void SimulatedRadio::completeConnection(const std::string& id) {
    afterLatency(id, [id](SimulatedRadio& r) {
        auto* dev = r.device(id);
        if (!dev || dev->link != Link::connecting || r.m_power != BleManagerState::poweredOn) {
            return;  // cancelled, out of range or powered off meanwhile
        }
        auto peripheral = r.peripheralFor(id);
        // Read when the attempt arrives, so setAcceptsConnections() still affects an attempt under
        // way.
        if (!dev->config.acceptsConnections) {
            dev->link = Link::none;
            r.m_central->events().deliver(BleCentralEventDispatcher::FailedToConnect{
                peripheral,
                BleError{BleError::Code::connectionFailed, "The device refused the connection."}});
            return;
        }
        dev->link = Link::connected;
        // Cleared before the event, so that the phone's handler can start discovery from an empty
        // list.
        peripheral->forgetServices();
        r.m_central->events().deliver(BleCentralEventDispatcher::Connected{peripheral});
        if (auto l = dev->listener.lock()) {
            l->deviceDidConnect();
        }
    });
}

// Ends a link or an attempt: the state changes at once and the reports follow after the latency.
// phoneError is what the phone is told, with none for an end it asked for itself. With
// reportToPhone false, neither the central nor the managers' delegates hear of it.
void SimulatedRadio::dropLink(const std::string& id, std::optional<BleError> phoneError,
                              bool reportToPhone) {
    auto* dev = device(id);
    if (!dev) {
        return;
    }
    // Remembered before the link is reset. A device whose link was only connecting was not told of
    // a connection, so it gets no disconnect report either.
    const bool wasConnected = dev->link == Link::connected;
    dev->link = Link::none;
    dev->phoneNotifying.clear();
    if (auto p = m_peripherals.count(id) ? m_peripherals[id] : nullptr) {
        p->forgetServices();
    }
    if (reportToPhone) {
        auto peripheral = peripheralFor(id);
        afterLatency(id, [peripheral, phoneError](SimulatedRadio& r) {
            r.m_central->events().deliver(
                BleCentralEventDispatcher::Disconnected{peripheral, phoneError});
        });
    }
    endSubscriptions(*dev, id, reportToPhone);
    if (wasConnected) {
        toListener(id, &SimulatedDeviceListener::deviceDidDisconnect);
    }
}

void SimulatedRadio::endSubscriptions(Device& dev, const std::string& id, bool reportToPhone) {
    // The list is taken out and emptied first, so subscribedCentrals() and isSubscribedToPhone()
    // are right before any report runs. The explicit clear is needed because a moved-from vector
    // has no guaranteed content.
    auto subscriptions = std::move(dev.subscriptions);
    dev.subscriptions.clear();
    if (!reportToPhone) {
        return;
    }
    const BleCentral central{id, payloadLimit(dev.config.mtu)};
    for (const auto& s : subscriptions) {
        // A manager destroyed since the subscription was made has nobody left to tell.
        if (auto m = s.manager.lock()) {
            m->postToDelegate(
                [central, c = s.characteristic](BlePeripheralManagerDelegate& d) {
                    d.peripheralManagerDidUnsubscribe(central, c);
                },
                id);
        }
    }
}

bool SimulatedRadio::matchesScan(const Device& dev) const {
    if (!m_scanning || !dev.inRange || !dev.config.advertising) {
        return false;
    }
    // A pending attempt counts here as well: from connecting onwards the device is silent unless
    // it is set to advertise while connected.
    if (dev.link != Link::none && !dev.config.advertisesWhileConnected) {
        return false;
    }
    if (!m_scanFilter || m_scanFilter->empty()) {
        return true;
    }
    // One common service is enough: a filter of A and B finds a device that advertises B and C.
    return std::any_of(m_scanFilter->begin(), m_scanFilter->end(), [&dev](const std::string& u) {
        return containsUuid(dev.config.advertisedServices, u);
    });
}

void SimulatedRadio::reportAdvertisement(const std::string& id) {
    // With duplicates allowed the set is not touched. Otherwise the first insert for a device
    // succeeds and later ones in the same scan end here.
    if (!m_allowDuplicates && !m_reportedInScan.insert(id).second) {
        return;
    }
    const auto generation = m_scanGeneration;
    afterLatency(id, [id, generation](SimulatedRadio& r) {
        auto* dev = r.device(id);
        if (!dev || !r.m_scanning || r.m_scanGeneration != generation || !r.matchesScan(*dev)) {
            return;  // the scan stopped or the device went quiet meanwhile
        }
        // Built on delivery, so a local name or RSSI changed during the latency is already in the
        // report.
        BleAdvertisement ad{dev->config.localName, dev->config.advertisedServices};
        r.m_central->events().deliver(
            BleCentralEventDispatcher::Discovered{r.peripheralFor(id), ad, dev->config.rssi});
    });
}

// Run by the repeating timer, which is started only for scans that allow duplicates, so each tick
// can report the same devices again.
void SimulatedRadio::scanTick() {
    for (auto& [id, dev] : m_devices) {
        if (matchesScan(dev)) {
            reportAdvertisement(id);
        }
    }
}

// Called after a manager's list has changed. Each connected device first loses the subscriptions
// that no longer have a publisher and is then told, so its listener already sees the new state.
void SimulatedRadio::phoneServicesChanged() {
    for (auto& [id, dev] : m_devices) {
        if (!dev.inRange || dev.link != Link::connected) {
            continue;
        }
        // Subscriptions to characteristics no longer published have ended.
        dev.subscriptions.erase(std::remove_if(dev.subscriptions.begin(), dev.subscriptions.end(),
                                               [](const Subscription& s) {
                                                   auto m = s.manager.lock();
                                                   return !m || !m->publishes(s.characteristic);
                                               }),
                                dev.subscriptions.end());
        toListener(id, &SimulatedDeviceListener::devicePhoneServicesChanged);
    }
}

// The checks are made at the time of sending, and true means sent. With an MTU of 185, a value of
// 182 bytes passes and one of 183 is refused.
bool SimulatedRadio::deviceNotify(const std::string& id, const std::string& characteristicUuid,
                                  const std::vector<std::uint8_t>& value) {
    auto* dev = device(id);
    const auto characteristic = normalizedUuid(characteristicUuid);
    if (!dev || dev->link != Link::connected || !dev->phoneNotifying.count(characteristic) ||
        value.size() > payloadLimit(dev->config.mtu)) {
        return false;
    }
    // The peripheral is captured rather than looked up again, so the value can still be delivered
    // when the device has left the range meanwhile.
    auto peripheral = peripheralFor(id);
    afterLatency(id, [peripheral, characteristic, value](SimulatedRadio& r) {
        // Sent while the link was up: it arrives, ahead of a disconnection
        // report that followed it, unless the radio went off meanwhile.
        if (r.m_power == BleManagerState::poweredOn) {
            peripheral->deliverValue(characteristic, value);
        }
    });
    return true;
}

bool SimulatedRadio::deviceSubscribe(const std::string& id, const std::string& characteristicUuid) {
    auto* dev = device(id);
    if (!dev || dev->link != Link::connected) {
        return false;
    }
    const auto characteristic = normalizedUuid(characteristicUuid);
    auto managers = liveManagers();
    // Searches from the back of the list and stops at the first manager that publishes the
    // characteristic, so a device subscribes to one manager even if several offer it.
    for (auto it = managers.rbegin(); it != managers.rend(); ++it) {
        auto& m = *it;
        if (!m->publishes(characteristic, true)) {
            continue;
        }
        // Subscribing again is no failure: the result is still true, but no second entry is made
        // and the delegate is not told twice.
        if (!m->isSubscribed(*dev, characteristic)) {
            dev->subscriptions.push_back(Subscription{m, characteristic});
            const BleCentral central{id, payloadLimit(dev->config.mtu)};
            m->postToDelegate(
                [central, characteristic](BlePeripheralManagerDelegate& d) {
                    d.peripheralManagerDidSubscribe(central, characteristic);
                },
                id);
        }
        return true;
    }
    return false;
}

void SimulatedRadio::deviceUnsubscribe(const std::string& id,
                                       const std::string& characteristicUuid) {
    auto* dev = device(id);
    if (!dev) {
        return;
    }
    const auto characteristic = normalizedUuid(characteristicUuid);
    const BleCentral central{id, payloadLimit(dev->config.mtu)};
    auto& subs = dev->subscriptions;
    // Unlike subscribing, this covers every manager: all entries for the characteristic are
    // removed, and each manager still alive is told. Without a matching entry nothing is reported.
    for (auto it = subs.begin(); it != subs.end();) {
        if (it->characteristic != characteristic) {
            ++it;
            continue;
        }
        if (auto m = it->manager.lock()) {
            m->postToDelegate(
                [central, characteristic](BlePeripheralManagerDelegate& d) {
                    d.peripheralManagerDidUnsubscribe(central, characteristic);
                },
                id);
        }
        // Erasing returns the next valid iterator. The posted report holds its own copies, so it
        // does not depend on the erased entry.
        it = subs.erase(it);
    }
}

// ---------------------------------------------------------------- device handle

SimulatedDevice::SimulatedDevice(std::weak_ptr<SimulatedRadio> radio, std::string identifier)
    : m_radio(std::move(radio)), m_identifier(std::move(identifier)) {}

// The handle stands for the device's presence: destroying it takes the device out of range and
// loses an open link. The radio may already be gone.
SimulatedDevice::~SimulatedDevice() {
    if (auto r = m_radio.lock()) {
        r->removeDevice(m_identifier);
    }
}

bool SimulatedDevice::isConnected() const {
    auto r = m_radio.lock();
    return r && r->device(m_identifier) &&
           r->device(m_identifier)->link == SimulatedRadio::Link::connected;
}

std::size_t SimulatedDevice::maximumValueLength() const {
    auto r = m_radio.lock();
    const auto* dev = r ? r->device(m_identifier) : nullptr;
    // 0 when the device or the radio is gone, the same value as for an MTU without room for a
    // payload.
    return dev ? payloadLimit(dev->config.mtu) : 0;
}

void SimulatedDevice::setAdvertising(bool advertising) {
    auto r = m_radio.lock();
    auto* dev = r ? r->device(m_identifier) : nullptr;
    if (!dev) {
        return;
    }
    const bool was = dev->config.advertising;
    dev->config.advertising = advertising;
    // Only the change from off to on is reported at once. Setting true again does nothing more,
    // and switching off also silences advertisements still waiting for their latency.
    if (!was && advertising && r->matchesScan(*dev)) {
        r->reportAdvertisement(m_identifier);
    }
}

void SimulatedDevice::setLocalName(std::optional<std::string> name) {
    auto r = m_radio.lock();
    if (auto* dev = r ? r->device(m_identifier) : nullptr) {
        dev->config.localName = std::move(name);
    }
}

void SimulatedDevice::setGapName(std::optional<std::string> name) {
    auto r = m_radio.lock();
    if (auto* dev = r ? r->device(m_identifier) : nullptr) {
        dev->config.gapName = std::move(name);
    }
}

void SimulatedDevice::setRssi(int rssi) {
    auto r = m_radio.lock();
    if (auto* dev = r ? r->device(m_identifier) : nullptr) {
        dev->config.rssi = rssi;
    }
}

void SimulatedDevice::setMtu(std::size_t mtu) {
    auto r = m_radio.lock();
    if (auto* dev = r ? r->device(m_identifier) : nullptr) {
        // Applies at once, also to an open link. A BleCentral handed out earlier keeps the length
        // it was made with.
        dev->config.mtu = mtu;
    }
}

void SimulatedDevice::setLatency(Clock::duration latency) {
    auto r = m_radio.lock();
    if (auto* dev = r ? r->device(m_identifier) : nullptr) {
        dev->config.latency = latency;
    }
}

void SimulatedDevice::setAcceptsConnections(bool accepts) {
    auto r = m_radio.lock();
    if (auto* dev = r ? r->device(m_identifier) : nullptr) {
        dev->config.acceptsConnections = accepts;
    }
}

bool SimulatedDevice::notify(const std::string& characteristicUuid,
                             const std::vector<std::uint8_t>& value) {
    auto r = m_radio.lock();
    return r && r->deviceNotify(m_identifier, characteristicUuid, value);
}

bool SimulatedDevice::phoneIsNotifying(const std::string& characteristicUuid) const {
    auto r = m_radio.lock();
    const auto* dev = r ? r->device(m_identifier) : nullptr;
    return dev && dev->phoneNotifying.count(normalizedUuid(characteristicUuid)) > 0;
}

bool SimulatedDevice::subscribeToPhone(const std::string& characteristicUuid) {
    auto r = m_radio.lock();
    return r && r->deviceSubscribe(m_identifier, characteristicUuid);
}

void SimulatedDevice::unsubscribeFromPhone(const std::string& characteristicUuid) {
    if (auto r = m_radio.lock()) {
        r->deviceUnsubscribe(m_identifier, characteristicUuid);
    }
}

bool SimulatedDevice::isSubscribedToPhone(const std::string& characteristicUuid) const {
    auto r = m_radio.lock();
    const auto* dev = r ? r->device(m_identifier) : nullptr;
    if (!dev) {
        return false;
    }
    const auto c = normalizedUuid(characteristicUuid);
    return std::any_of(dev->subscriptions.begin(), dev->subscriptions.end(), [&c](const auto& s) {
        // Entries of a destroyed manager can remain until the next change of services clears them,
        // so they must not count as subscriptions here.
        return s.characteristic == c && !s.manager.expired();
    });
}

void SimulatedDevice::disconnect() {
    auto r = m_radio.lock();
    auto* dev = r ? r->device(m_identifier) : nullptr;
    // An attempt that is still connecting can be ended this way too. The phone then hears of a
    // lost connection, while the device, which was not connected yet, gets no report.
    if (!dev || dev->link == SimulatedRadio::Link::none) {
        return;
    }
    r->dropLink(
        m_identifier,
        BleError{BleError::Code::connectionLost, "The specified device has disconnected from us."},
        true);
}

}  // namespace quellarion::platform
