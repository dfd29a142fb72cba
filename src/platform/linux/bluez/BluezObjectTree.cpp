/*
 * Turns bluetoothd's object messages into plain values and keeps a map of them. The read functions
 * decode a whole message on the bus thread or return nothing; reset and apply then bring the
 * result into the map, where properties and pathsWith look things up. The typed readers at the end
 * take what properties returns, null included, so lookups chain without checks in between. Nothing
 * here locks, so one tree must not be changed and read from two threads at once.
 */
#include "platform/linux/bluez/BluezObjectTree.h"

#include <sdbus-c++/sdbus-c++.h>

namespace quellarion::platform {

namespace {

using VariantMap = std::map<std::string, sdbus::Variant>;

// The D-Bus signature picks the alternative. Signatures not listed, such as t or d, and values
// that fail to convert fall through to monostate.
BluezObjectTree::Value toValue(const sdbus::Variant& v) {
    try {
        const auto type = v.peekValueType();
        if (type == "b") {
            return v.get<bool>();
        }
        // Integers of the listed widths all become int64, which holds each of them exactly, so a
        // reader need not know whether a value of 60 came as n or as q.
        if (type == "y") {
            return static_cast<std::int64_t>(v.get<std::uint8_t>());
        }
        if (type == "n") {
            return static_cast<std::int64_t>(v.get<std::int16_t>());
        }
        if (type == "q") {
            return static_cast<std::int64_t>(v.get<std::uint16_t>());
        }
        if (type == "i") {
            return static_cast<std::int64_t>(v.get<std::int32_t>());
        }
        if (type == "u") {
            return static_cast<std::int64_t>(v.get<std::uint32_t>());
        }
        if (type == "x") {
            return static_cast<std::int64_t>(v.get<std::int64_t>());
        }
        if (type == "s") {
            return v.get<std::string>();
        }
        // Object paths become plain strings, so text and texts read them too; a characteristic's
        // Service property is compared that way.
        if (type == "o") {
            return std::string(v.get<sdbus::ObjectPath>());
        }
        if (type == "as") {
            return v.get<std::vector<std::string>>();
        }
        if (type == "ao") {
            std::vector<std::string> out;
            for (const auto& p : v.get<std::vector<sdbus::ObjectPath>>()) {
                out.push_back(p);
            }
            return out;
        }
        if (type == "ay") {
            return v.get<std::vector<std::uint8_t>>();
        }
    } catch (const std::exception&) {
    }
    return std::monostate{};
}

BluezObjectTree::Properties toProperties(const VariantMap& in) {
    BluezObjectTree::Properties out;
    for (const auto& [key, value] : in) {
        // An unreadable value keeps its key with monostate, so when a change is applied it
        // replaces the old value instead of leaving it stale.
        out[key] = toValue(value);
    }
    return out;
}

template <class T>
std::optional<T> read(const BluezObjectTree::Properties* p, const std::string& key) {
    if (!p) {
        return std::nullopt;
    }
    auto it = p->find(key);
    // The alternative must match exactly: for a stored int64 of 1, integer gives 1 but boolean
    // gives nothing.
    if (it == p->end() || !std::holds_alternative<T>(it->second)) {
        return std::nullopt;
    }
    return std::get<T>(it->second);
}

}  // namespace

std::optional<BluezObjectTree::Objects> BluezObjectTree::readManagedObjects(sdbus::Message& reply) {
    try {
        std::map<sdbus::ObjectPath, std::map<std::string, VariantMap>> raw;
        // The expected signature is a{oa{sa{sv}}}; a mismatch throws and discards the whole
        // snapshot rather than a part.
        reply >> raw;
        Objects out;
        for (const auto& [path, interfaces] : raw) {
            auto& slot = out[path];
            for (const auto& [name, props] : interfaces) {
                slot[name] = toProperties(props);
            }
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<BluezObjectTree::Added> BluezObjectTree::readInterfacesAdded(sdbus::Message& signal) {
    try {
        sdbus::ObjectPath path;
        std::map<std::string, VariantMap> interfaces;
        signal >> path >> interfaces;
        if (std::string(path).empty()) {
            return std::nullopt;
        }
        Added out{path, {}};
        for (const auto& [name, props] : interfaces) {
            out.interfaces[name] = toProperties(props);
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<BluezObjectTree::Removed> BluezObjectTree::readInterfacesRemoved(
    sdbus::Message& signal) {
    try {
        sdbus::ObjectPath path;
        std::vector<std::string> interfaces;
        signal >> path >> interfaces;
        if (std::string(path).empty()) {
            return std::nullopt;
        }
        return Removed{path, std::move(interfaces)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<BluezObjectTree::Changed> BluezObjectTree::readPropertiesChanged(
    sdbus::Message& signal) {
    try {
        std::string interface;
        VariantMap changed;
        std::vector<std::string> invalidated;
        signal >> interface >> changed >> invalidated;
        // The signal's body does not name the object, so the path comes from its header.
        return Changed{signal.getPath(), interface, toProperties(changed), std::move(invalidated)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void BluezObjectTree::apply(const Added& added) {
    auto& slot = m_objects[added.path];
    for (const auto& [name, props] : added.interfaces) {
        // An interface is replaced whole, while others on the same path stay: adding a second
        // interface to a known device leaves its Device1 properties alone.
        slot[name] = props;
    }
}

void BluezObjectTree::apply(const Removed& removed) {
    auto it = m_objects.find(removed.path);
    if (it == m_objects.end()) {
        return;
    }
    for (const auto& name : removed.interfaces) {
        it->second.erase(name);
    }
    // An object without interfaces counts as gone, so its entry is dropped.
    if (it->second.empty()) {
        m_objects.erase(it);
    }
}

void BluezObjectTree::apply(const Changed& changed) {
    auto it = m_objects.find(changed.path);
    if (it == m_objects.end()) {
        return;  // an object the snapshot does not hold (it vanished meanwhile)
    }
    auto iface = it->second.find(changed.interface);
    if (iface == it->second.end()) {
        return;
    }
    for (const auto& [key, value] : changed.changed) {
        iface->second[key] = value;
    }
    // An invalidated property has changed without its new value being sent; it is erased so that
    // readers get nothing instead of the old value. A key in both lists ends up erased.
    for (const auto& key : changed.invalidated) {
        iface->second.erase(key);
    }
}

// True also for an interface that has no properties, since the pointer is then to an empty map.
bool BluezObjectTree::has(const std::string& path, const std::string& interface) const {
    return properties(path, interface) != nullptr;
}

// The pointer leads into the tree itself; use it before the next reset or removal, which may
// destroy what it points to.
const BluezObjectTree::Properties* BluezObjectTree::properties(const std::string& path,
                                                               const std::string& interface) const {
    auto it = m_objects.find(path);
    if (it == m_objects.end()) {
        return nullptr;
    }
    auto iface = it->second.find(interface);
    return iface == it->second.end() ? nullptr : &iface->second;
}

// The paths are copied, so a caller may change the tree while walking them; each call visits every
// object.
std::vector<std::string> BluezObjectTree::pathsWith(const std::string& interface) const {
    std::vector<std::string> out;
    for (const auto& [path, interfaces] : m_objects) {
        if (interfaces.count(interface)) {
            out.push_back(path);
        }
    }
    return out;
}

std::optional<bool> BluezObjectTree::boolean(const Properties* p, const std::string& key) {
    return read<bool>(p, key);
}
std::optional<std::int64_t> BluezObjectTree::integer(const Properties* p, const std::string& key) {
    return read<std::int64_t>(p, key);
}
std::optional<std::string> BluezObjectTree::text(const Properties* p, const std::string& key) {
    return read<std::string>(p, key);
}
std::optional<std::vector<std::string>> BluezObjectTree::texts(const Properties* p,
                                                               const std::string& key) {
    return read<std::vector<std::string>>(p, key);
}
std::optional<std::vector<std::uint8_t>> BluezObjectTree::bytes(const Properties* p,
                                                                const std::string& key) {
    return read<std::vector<std::uint8_t>>(p, key);
}

}  // namespace quellarion::platform
