#!/usr/bin/env python3
"""A small bluetoothd for the Bluetooth tests, on a private bus.

It owns "org.bluez" and offers what the kit's backend uses: one adapter
(Adapter1 with discovery and its filter, GattManager1), remote devices
(Device1 with Connect/Disconnect, their GATT services and characteristics
once connected, notifications as "Value" changes), all through the object
manager at "/" and properties-changed signals. Remote devices are scripted
through a control object, /org/quellarion/FakeBluez, that the test harness
calls: add a device, let it advertise, notify, subscribe to the phone's own
characteristic (which calls AcquireNotify on the phone's registered GATT
application and keeps the socket), end its link, change the power state, let
virtual time pass. Time is virtual: advertisements repeat only when the
harness advances the clock.

As bluetoothd does, the application is asked (AcquireNotify) only for the
first client that subscribes to one of its characteristics, whatever it
answers: while that client stays subscribed, later clients are accepted
without the application hearing of them ("unasked"). Registering the
application again starts its characteristics afresh.
"""

import argparse
import socket
import sys

import dbus
import dbus.exceptions
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PROPS = "org.freedesktop.DBus.Properties"
OM = "org.freedesktop.DBus.ObjectManager"
ADAPTER = "org.bluez.Adapter1"
DEVICE = "org.bluez.Device1"
GATT_SERVICE = "org.bluez.GattService1"
GATT_CHAR = "org.bluez.GattCharacteristic1"
GATT_MANAGER = "org.bluez.GattManager1"
CONTROL = "org.quellarion.FakeBluez"
ADAPTER_PATH = "/org/bluez/hci0"
ADAPTER_ADDRESS = "00:1A:7D:DA:71:13"
ADVERTISING_INTERVAL_MS = 1000


def error(name, text):
    return dbus.exceptions.DBusException(text, name=name)


class State:
    denied = False  # the bus no longer lets the phone talk to us


STATE = State()


def check_access():
    if STATE.denied:
        raise error("org.freedesktop.DBus.Error.AccessDenied", "Rejected send message")


class PropsObject(dbus.service.Object):
    """An exported object with properties per interface."""

    def __init__(self, bus, path, props):
        super().__init__(bus, path)
        self.path = path
        self.props = props  # {interface: {name: value}}

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        check_access()
        try:
            return self.props[interface][name]
        except KeyError:
            raise error("org.freedesktop.DBus.Error.InvalidArgs", "No such property")

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        check_access()
        return dbus.Dictionary(self.props.get(interface, {}), signature="sv")

    @dbus.service.method(PROPS, in_signature="ssv", out_signature="")
    def Set(self, interface, name, value):
        check_access()
        self.set(interface, name, value)

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def set(self, interface, name, value):
        self.props[interface][name] = value
        self.PropertiesChanged(interface, dbus.Dictionary({name: value}, signature="sv"),
                               dbus.Array([], signature="s"))

    def invalidate(self, interface, name):
        if name in self.props.get(interface, {}):
            del self.props[interface][name]
            self.PropertiesChanged(interface, dbus.Dictionary({}, signature="sv"),
                                   dbus.Array([name], signature="s"))

    def managed(self):
        return dbus.Dictionary({i: dbus.Dictionary(p, signature="sv")
                                for i, p in self.props.items()}, signature="sa{sv}")


class Root(dbus.service.Object):
    def __init__(self, bus, world):
        super().__init__(bus, "/")
        self.world = world

    @dbus.service.method(OM, in_signature="", out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        check_access()
        return dbus.Dictionary({o.path: o.managed() for o in self.world.exported()},
                               signature="oa{sa{sv}}")

    @dbus.service.signal(OM, signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, interfaces):
        pass

    @dbus.service.signal(OM, signature="oas")
    def InterfacesRemoved(self, path, interfaces):
        pass


class Characteristic(PropsObject):
    def __init__(self, bus, path, service_path, uuid, flags, device):
        super().__init__(bus, path, {GATT_CHAR: {
            "UUID": dbus.String(uuid.lower()),
            "Service": dbus.ObjectPath(service_path),
            "Flags": dbus.Array(flags, signature="s"),
            "Notifying": dbus.Boolean(False),
        }})
        self.uuid = uuid.upper()
        self.device = device

    @dbus.service.method(GATT_CHAR, in_signature="", out_signature="")
    def StartNotify(self):
        check_access()
        if not self.device.connected:
            raise error("org.bluez.Error.NotConnected", "Not Connected")
        self.device.phone_notifying.add(self.uuid)
        self.set(GATT_CHAR, "Notifying", dbus.Boolean(True))

    @dbus.service.method(GATT_CHAR, in_signature="", out_signature="")
    def StopNotify(self):
        check_access()
        self.device.phone_notifying.discard(self.uuid)
        self.set(GATT_CHAR, "Notifying", dbus.Boolean(False))


class Service(PropsObject):
    def __init__(self, bus, path, device_path, uuid, primary):
        super().__init__(bus, path, {GATT_SERVICE: {
            "UUID": dbus.String(uuid.lower()),
            "Device": dbus.ObjectPath(device_path),
            "Primary": dbus.Boolean(primary),
        }})


class Device(PropsObject):
    def __init__(self, bus, world, index, shape):
        address = "C0:FF:EE:00:00:%02X" % index
        path = ADAPTER_PATH + "/dev_" + address.replace(":", "_")
        props = {
            "Address": dbus.String(address),
            "AddressType": dbus.String("random"),
            "Adapter": dbus.ObjectPath(ADAPTER_PATH),
            "Alias": dbus.String(shape.get("gapName") or address.replace(":", "-")),
            "UUIDs": dbus.Array([u.lower() for u in shape.get("advertised", [])], signature="s"),
            "Connected": dbus.Boolean(False),
            "ServicesResolved": dbus.Boolean(False),
            "Paired": dbus.Boolean(False),
            "Trusted": dbus.Boolean(False),
        }
        if shape.get("localName"):
            props["Name"] = dbus.String(shape["localName"])
        super().__init__(bus, path, {DEVICE: props})
        self.bus = bus
        self.world = world
        self.address = address
        self.shape = shape
        self.advertising = True
        self.connected = False
        self.ours = False  # connected by the phone's Connect()
        self.gatt = []
        self.phone_notifying = set()
        self.subscriptions = {}  # phone characteristic uuid -> socket
        self.subscribe_state = {}
        self.received = []
        self.ups = 0
        self.downs = 0

    @property
    def mtu(self):
        return int(self.shape.get("mtu", 185))

    @dbus.service.method(DEVICE, in_signature="", out_signature="")
    def Connect(self):
        check_access()
        if not self.world.powered():
            raise error("org.bluez.Error.NotReady", "Resource Not Ready")
        if self.connected:
            if self.ours:
                raise error("org.bluez.Error.AlreadyConnected", "Already Connected")
            self.ours = True
            return
        if not self.shape.get("accepts", True):
            raise error("org.bluez.Error.Failed", "le-connection-abort-by-local")
        self.link_up(ours=True)

    @dbus.service.method(DEVICE, in_signature="", out_signature="")
    def Disconnect(self):
        check_access()
        if self.connected:
            self.link_down()

    def link_up(self, ours):
        self.connected = True
        self.ours = ours
        self.ups += 1
        self.set(DEVICE, "Connected", dbus.Boolean(True))
        self.add_gatt()
        self.set(DEVICE, "ServicesResolved", dbus.Boolean(True))

    def link_down(self):
        self.connected = False
        self.ours = False
        self.downs += 1
        self.phone_notifying.clear()
        self.set(DEVICE, "ServicesResolved", dbus.Boolean(False))
        self.set(DEVICE, "Connected", dbus.Boolean(False))
        self.remove_gatt()
        for sock in self.subscriptions.values():
            sock.close()
        self.subscriptions.clear()
        self.world.adapter.forget_client(self.path)

    def add_gatt(self):
        for i, svc in enumerate(self.shape.get("services", [])):
            spath = "%s/service%04x" % (self.path, 0x10 + i * 0x10)
            service = Service(self.bus, spath, self.path, svc["uuid"], svc.get("primary", True))
            self.gatt.append(service)
            self.world.root.InterfacesAdded(spath, service.managed())
            for j, chr_ in enumerate(svc.get("characteristics", [])):
                cpath = "%s/char%04x" % (spath, 0x11 + i * 0x10 + j)
                c = Characteristic(self.bus, cpath, spath, chr_["uuid"], chr_["flags"], self)
                self.gatt.append(c)
                self.world.root.InterfacesAdded(cpath, c.managed())

    def remove_gatt(self):
        for obj in reversed(self.gatt):
            self.world.root.InterfacesRemoved(obj.path, dbus.Array(list(obj.props), signature="s"))
            obj.remove_from_connection()
        self.gatt = []

    def characteristic(self, uuid):
        for obj in self.gatt:
            if isinstance(obj, Characteristic) and obj.uuid == uuid.upper():
                return obj
        return None

    def read_sockets(self):
        for sock in list(self.subscriptions.values()):
            while True:
                try:
                    data = sock.recv(65536, socket.MSG_DONTWAIT)
                except BlockingIOError:
                    break
                except OSError:
                    break
                if not data:
                    break
                self.received.append(data)


class Adapter(PropsObject):
    def __init__(self, bus, world):
        super().__init__(bus, ADAPTER_PATH, {ADAPTER: {
            "Address": dbus.String(ADAPTER_ADDRESS),
            "Name": dbus.String("fake"),
            "Alias": dbus.String("fake"),
            "Powered": dbus.Boolean(True),
            "PowerState": dbus.String("on"),
            "Discovering": dbus.Boolean(False),
        }, GATT_MANAGER: {}})
        self.world = world
        self.filter_uuids = []
        self.discovering = False
        self.apps = {}  # (owner, path) -> {uuid: (char path, flags)}
        # (owner, path, uuid) -> the devices subscribed to that characteristic
        self.clients = {}
        self.registrations = 0

    @dbus.service.method(ADAPTER, in_signature="a{sv}", out_signature="")
    def SetDiscoveryFilter(self, filter_):
        check_access()
        self.filter_uuids = [str(u).upper() for u in filter_.get("UUIDs", [])]

    @dbus.service.method(ADAPTER, in_signature="", out_signature="")
    def StartDiscovery(self):
        check_access()
        if not self.world.powered():
            raise error("org.bluez.Error.NotReady", "Resource Not Ready")
        if self.discovering:
            raise error("org.bluez.Error.InProgress", "Operation already in progress")
        self.discovering = True
        self.set(ADAPTER, "Discovering", dbus.Boolean(True))
        self.world.advertise_all()

    @dbus.service.method(ADAPTER, in_signature="", out_signature="")
    def StopDiscovery(self):
        check_access()
        if not self.discovering:
            raise error("org.bluez.Error.Failed", "No discovery started")
        self.stop_discovery()

    def stop_discovery(self):
        self.discovering = False
        self.set(ADAPTER, "Discovering", dbus.Boolean(False))
        for d in self.world.devices:
            d.invalidate(DEVICE, "RSSI")

    @dbus.service.method(GATT_MANAGER, in_signature="oa{sv}", out_signature="",
                         sender_keyword="sender", async_callbacks=("ok", "err"))
    def RegisterApplication(self, path, options, sender=None, ok=None, err=None):
        if STATE.denied:
            err(error("org.freedesktop.DBus.Error.AccessDenied", "Rejected send message"))
            return
        key = (str(sender), str(path))
        if key in self.apps:
            err(error("org.bluez.Error.AlreadyExists", "Already Exists"))
            return
        manager = dbus.Interface(self.world.bus.get_object(sender, path, introspect=False), OM)

        def got(objects):
            chars = {}
            services = 0
            for opath, ifaces in objects.items():
                if GATT_SERVICE in ifaces:
                    services += 1
                if GATT_CHAR in ifaces:
                    c = ifaces[GATT_CHAR]
                    if "UUID" not in c or "Service" not in c:
                        err(error("org.bluez.Error.Failed", "Failed to create entry in database"))
                        return
                    chars[str(c["UUID"]).upper()] = (str(opath), [str(f) for f in c.get("Flags", [])])
            if services == 0:
                err(error("org.bluez.Error.InvalidArguments", "No object received"))
                return
            self.apps[key] = chars
            self.registrations += 1
            ok()

        manager.GetManagedObjects(reply_handler=got,
                                  error_handler=lambda e: err(error("org.bluez.Error.Failed",
                                                                    str(e))),
                                  timeout=5)

    @dbus.service.method(GATT_MANAGER, in_signature="o", out_signature="",
                         sender_keyword="sender")
    def UnregisterApplication(self, path, sender=None):
        check_access()
        key = (str(sender), str(path))
        if key not in self.apps:
            raise error("org.bluez.Error.DoesNotExist", "Does Not Exist")
        del self.apps[key]
        for client in [k for k in self.clients if k[:2] == key]:
            del self.clients[client]
        for d in self.world.devices:
            for uuid in list(d.subscriptions):
                d.subscriptions.pop(uuid).close()

    def forget_client(self, device_path, uuid=None):
        """The device no longer subscribes (to uuid, or to anything)."""
        for (_, _, u), devices in self.clients.items():
            if uuid is None or u == uuid:
                devices.discard(device_path)


class World:
    def __init__(self, bus):
        self.bus = bus
        self.root = Root(bus, self)
        self.adapter = Adapter(bus, self)
        self.adapter_present = True
        self.devices = []
        self.clock_ms = 0
        self.control = Control(bus, self)

    def exported(self):
        out = []
        if self.adapter_present:
            out.append(self.adapter)
            for d in self.devices:
                out.append(d)
                out.extend(d.gatt)
        return out

    def powered(self):
        return self.adapter_present and bool(self.adapter.props[ADAPTER]["Powered"])

    def matches(self, d):
        wanted = self.adapter.filter_uuids
        return not wanted or any(u.upper() in wanted for u in d.shape.get("advertised", []))

    def advertise(self, d):
        if (self.powered() and self.adapter.discovering and d.advertising and not d.connected
                and self.matches(d)):
            d.set(DEVICE, "RSSI", dbus.Int16(int(d.shape.get("rssi", -60))))

    def advertise_all(self):
        for d in self.devices:
            self.advertise(d)

    def find(self, path):
        for d in self.devices:
            if d.path == path:
                return d
        raise error("org.quellarion.Error.NoDevice", "no such device " + path)


class Control(dbus.service.Object):
    def __init__(self, bus, world):
        super().__init__(bus, "/org/quellarion/FakeBluez")
        self.world = world

    @dbus.service.method(CONTROL, in_signature="s", out_signature="ss")
    def AddDevice(self, spec_json):
        import json
        shape = json.loads(spec_json)
        d = Device(self.world.bus, self.world, len(self.world.devices) + 1, shape)
        self.world.devices.append(d)
        if self.world.adapter_present:
            self.world.root.InterfacesAdded(d.path, d.managed())
        return d.path, d.address

    @dbus.service.method(CONTROL, in_signature="o", out_signature="")
    def RemoveDevice(self, path):
        d = self.world.find(path)
        if d.connected:
            d.link_down()
        self.world.devices.remove(d)
        self.world.root.InterfacesRemoved(d.path, dbus.Array([DEVICE], signature="s"))
        d.remove_from_connection()

    @dbus.service.method(CONTROL, in_signature="ob", out_signature="")
    def SetAdvertising(self, path, on):
        d = self.world.find(path)
        was = d.advertising
        d.advertising = bool(on)
        if on and not was:
            self.world.advertise(d)

    @dbus.service.method(CONTROL, in_signature="osay", out_signature="b")
    def Notify(self, path, uuid, value):
        d = self.world.find(path)
        c = d.characteristic(uuid)
        if not d.connected or c is None or c.uuid not in d.phone_notifying:
            return False
        if len(value) > d.mtu - 3:
            return False
        c.set(GATT_CHAR, "Value", dbus.Array(value, signature="y"))
        return True

    @dbus.service.method(CONTROL, in_signature="os", out_signature="b")
    def SubscribeToPhone(self, path, uuid):
        d = self.world.find(path)
        uuid = uuid.upper()
        if not d.connected:
            return False
        for (owner, app_path), chars in self.world.adapter.apps.items():
            if uuid not in chars:
                continue
            cpath, flags = chars[uuid]
            if "notify" not in flags and "indicate" not in flags:
                continue
            clients = self.world.adapter.clients.setdefault((owner, app_path, uuid), set())
            if d.path in clients:
                return True
            first = not clients
            clients.add(d.path)
            if not first:
                d.subscribe_state[uuid] = "unasked"
                return True
            d.subscribe_state[uuid] = "pending"
            chr_ = dbus.Interface(self.world.bus.get_object(owner, cpath, introspect=False),
                                  GATT_CHAR)

            def acquired(fd, mtu, d=d, uuid=uuid):
                d.subscriptions[uuid] = socket.socket(fileno=fd.take())
                d.subscribe_state[uuid] = "ok"

            def refused(e, d=d, uuid=uuid):
                d.subscribe_state[uuid] = "refused:" + e.get_dbus_name()

            chr_.AcquireNotify(dbus.Dictionary({"device": dbus.ObjectPath(d.path),
                                                "mtu": dbus.UInt16(d.mtu),
                                                "link": dbus.String("LE")}, signature="sv"),
                               reply_handler=acquired, error_handler=refused, timeout=5)
            return True
        return False

    @dbus.service.method(CONTROL, in_signature="os", out_signature="s")
    def SubscribeState(self, path, uuid):
        return self.world.find(path).subscribe_state.get(uuid.upper(), "none")

    @dbus.service.method(CONTROL, in_signature="os", out_signature="")
    def UnsubscribeFromPhone(self, path, uuid):
        d = self.world.find(path)
        sock = d.subscriptions.pop(uuid.upper(), None)
        if sock:
            sock.close()
        self.world.adapter.forget_client(d.path, uuid.upper())
        d.subscribe_state.pop(uuid.upper(), None)

    @dbus.service.method(CONTROL, in_signature="o", out_signature="")
    def Disconnect(self, path):
        d = self.world.find(path)
        if d.connected:
            d.link_down()

    @dbus.service.method(CONTROL, in_signature="o", out_signature="")
    def ConnectFromElsewhere(self, path):
        d = self.world.find(path)
        if not d.connected:
            d.link_up(ours=False)

    @dbus.service.method(CONTROL, in_signature="o", out_signature="aayiib")
    def Peer(self, path):
        d = self.world.find(path)
        d.read_sockets()
        return (dbus.Array([dbus.ByteArray(r) for r in d.received], signature="ay"),
                d.ups, d.downs, d.connected)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def SetPower(self, state):
        w = self.world
        a = w.adapter
        if state in ("poweredOff", "resetting"):
            if w.adapter_present:
                if a.discovering:
                    a.stop_discovery()
                if a.props[ADAPTER]["Powered"]:
                    a.set(ADAPTER, "Powered", dbus.Boolean(False))
                a.set(ADAPTER, "PowerState",
                      dbus.String("off" if state == "poweredOff" else "off-enabling"))
                for d in w.devices:
                    if d.connected:
                        d.link_down()
        elif state == "unauthorized":
            self.remove_adapter()
            STATE.denied = True
        elif state == "unsupported":
            self.remove_adapter()
            STATE.denied = False
            # bluetoothd restarts without an adapter: its name changes hands.
            w.bus.release_name("org.bluez")
            w.bus.request_name("org.bluez", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        elif state == "poweredOn":
            STATE.denied = False
            if not w.adapter_present:
                w.adapter_present = True
                a.props[ADAPTER]["Powered"] = dbus.Boolean(True)
                a.props[ADAPTER]["PowerState"] = dbus.String("on")
                w.root.InterfacesAdded(a.path, a.managed())
                for d in w.devices:
                    w.root.InterfacesAdded(d.path, d.managed())
            else:
                a.set(ADAPTER, "Powered", dbus.Boolean(True))
                a.set(ADAPTER, "PowerState", dbus.String("on"))
        else:
            raise error("org.quellarion.Error.BadState", state)

    def remove_adapter(self):
        w = self.world
        if not w.adapter_present:
            return
        for d in w.devices:
            if d.connected:
                d.link_down()
            w.root.InterfacesRemoved(d.path, dbus.Array([DEVICE], signature="s"))
        w.adapter.discovering = False
        w.adapter.apps.clear()
        w.adapter.clients.clear()
        w.adapter_present = False
        w.root.InterfacesRemoved(w.adapter.path,
                                 dbus.Array([ADAPTER, GATT_MANAGER], signature="s"))

    @dbus.service.method(CONTROL, in_signature="u", out_signature="")
    def Advance(self, ms):
        w = self.world
        before = w.clock_ms // ADVERTISING_INTERVAL_MS
        w.clock_ms += int(ms)
        for _ in range(w.clock_ms // ADVERTISING_INTERVAL_MS - before):
            w.advertise_all()

    @dbus.service.method(CONTROL, in_signature="", out_signature="u")
    def Registrations(self):
        """How many times an application was registered."""
        return dbus.UInt32(self.world.adapter.registrations)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="as")
    def PhoneFlags(self, uuid):
        """The flags of the phone's registered characteristic."""
        for chars in self.world.adapter.apps.values():
            if uuid.upper() in chars:
                return dbus.Array(chars[uuid.upper()][1], signature="s")
        return dbus.Array([], signature="s")

    # Signals of bluetoothd's with contents the kit must cope with.
    @dbus.service.method(CONTROL, in_signature="osa{sv}", out_signature="")
    def EmitChanged(self, path, iface, changed):
        msg = dbus.lowlevel.SignalMessage(path, PROPS, "PropertiesChanged")
        msg.append(iface, changed, dbus.Array([], signature="s"), signature="sa{sv}as")
        self.world.bus.send_message(msg)

    @dbus.service.method(CONTROL, in_signature="oa{sa{sv}}", out_signature="")
    def EmitAdded(self, path, interfaces):
        msg = dbus.lowlevel.SignalMessage("/", OM, "InterfacesAdded")
        msg.append(path, interfaces, signature="oa{sa{sv}}")
        self.world.bus.send_message(msg)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def EmitMisshapen(self, member):
        iface = PROPS if member == "PropertiesChanged" else OM
        msg = dbus.lowlevel.SignalMessage(ADAPTER_PATH, iface, member)
        msg.append("not what you expect", dbus.UInt32(7), signature="su")
        self.world.bus.send_message(msg)

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Sync(self):
        for d in self.world.devices:
            d.read_sockets()

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Quit(self):
        GLib.idle_add(LOOP.quit)


LOOP = None


def main():
    global LOOP
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(args.address)
    if bus.request_name("org.bluez", dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != \
            dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        print("NAME TAKEN", flush=True)
        return 1
    World(bus)
    LOOP = GLib.MainLoop()
    print("READY", flush=True)
    LOOP.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
