#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sdbus {
class Message;
}

namespace quellarion::platform {

// What the kit keeps of bluetoothd's objects: every object path with its
// interfaces and their properties, as plain values that any thread may copy.
// Filled from the object manager's snapshot and kept current with its
// added/removed signals and the properties-changed signals. A property whose
// D-Bus type is not one the kit reads is kept as `std::monostate`, so a reader
// asking for it gets nothing rather than a wrong value.
class BluezObjectTree {
  public:
    using Value = std::variant<std::monostate, bool, std::int64_t, std::string,
                               std::vector<std::string>, std::vector<std::uint8_t>>;
    using Properties = std::map<std::string, Value>;
    using Interfaces = std::map<std::string, Properties>;
    using Objects = std::map<std::string, Interfaces>;

    // The message readers (on the bus thread). Each returns nothing when the
    // message does not have the expected shape; it never throws.
    static std::optional<Objects> readManagedObjects(sdbus::Message& reply);
    struct Added {
        std::string path;
        Interfaces interfaces;
    };
    static std::optional<Added> readInterfacesAdded(sdbus::Message& signal);
    struct Removed {
        std::string path;
        std::vector<std::string> interfaces;
    };
    static std::optional<Removed> readInterfacesRemoved(sdbus::Message& signal);
    struct Changed {
        std::string path;
        std::string interface;
        Properties changed;
        std::vector<std::string> invalidated;
    };
    static std::optional<Changed> readPropertiesChanged(sdbus::Message& signal);

    void reset(Objects objects) { m_objects = std::move(objects); }
    void apply(const Added& added);
    void apply(const Removed& removed);
    void apply(const Changed& changed);

    const Objects& objects() const { return m_objects; }
    bool has(const std::string& path, const std::string& interface) const;
    const Properties* properties(const std::string& path, const std::string& interface) const;
    // Paths of the objects with this interface, in path order.
    std::vector<std::string> pathsWith(const std::string& interface) const;

    // Typed reads of one property; nothing when it is missing or of another type.
    static std::optional<bool> boolean(const Properties* p, const std::string& key);
    static std::optional<std::int64_t> integer(const Properties* p, const std::string& key);
    static std::optional<std::string> text(const Properties* p, const std::string& key);
    static std::optional<std::vector<std::string>> texts(const Properties* p,
                                                         const std::string& key);
    static std::optional<std::vector<std::uint8_t>> bytes(const Properties* p,
                                                          const std::string& key);

  private:
    Objects m_objects;
};

}  // namespace quellarion::platform
