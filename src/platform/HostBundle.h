#pragma once

#include <memory>
#include <optional>
#include <string>

#include "quellarion/Value.h"

namespace quellarion::platform {

class Runtime;

// The host application's bundle and the kit's own bundle entries.
class HostBundle {
  public:
    // The layer of a new runtime: the Linux or the simulated implementation.
    static std::shared_ptr<HostBundle> makeDefault(Runtime& rt);

    virtual ~HostBundle() = default;
    // Path of the resource "<name>.<type>" in the host's bundle, when the file exists.
    virtual std::optional<std::string> pathForResource(const std::string& name,
                                                       const std::string& type) const = 0;
    // Where pathForResource looks for "<name>.<type>", whether or not it exists
    // (for messages that name the file searched).
    virtual std::string resourceLocation(const std::string& name,
                                         const std::string& type) const = 0;
    // The host bundle's information dictionary ("CFBundleName" and the like).
    virtual ValueMap hostInfoDictionary() const = 0;
    // The kit's own bundle entries ("CFBundleShortVersionString", "CFBundleVersion").
    virtual ValueMap kitInfoDictionary() const = 0;
    // The kit's data directory (created with mode 0700 on first use).
    virtual std::string dataDirectory() const = 0;
};

// The kit's own version entries, as built.
ValueMap builtKitInfoDictionary();

// Linux: the bundle is the directory of the host executable, or the one the host
// set; its information dictionary is "Info.plist" there. The data directory is
// $XDG_DATA_HOME/quellarion (~/.local/share/quellarion), or the one the host set.
class LinuxHostBundle final : public HostBundle {
  public:
    LinuxHostBundle(std::optional<std::string> bundleDirectory,
                    std::optional<std::string> dataDirectory);
    std::optional<std::string> pathForResource(const std::string& name,
                                               const std::string& type) const override;
    std::string resourceLocation(const std::string& name, const std::string& type) const override;
    ValueMap hostInfoDictionary() const override;
    ValueMap kitInfoDictionary() const override;
    std::string dataDirectory() const override;
    const std::string& bundleDirectory() const { return m_bundleDirectory; }

  private:
    std::string m_bundleDirectory;
    std::string m_dataDirectory;
};

// Fixed values for tests: a bundle directory, dictionaries set by the test.
class FixedHostBundle final : public HostBundle {
  public:
    std::optional<std::string> pathForResource(const std::string& name,
                                               const std::string& type) const override;
    std::string resourceLocation(const std::string& name, const std::string& type) const override;
    ValueMap hostInfoDictionary() const override { return m_hostInfo; }
    ValueMap kitInfoDictionary() const override { return m_kitInfo; }
    std::string dataDirectory() const override { return m_dataDirectory; }

    std::string bundleDirectory;  // empty: no resources at all
    void setHostInfo(ValueMap info) { m_hostInfo = std::move(info); }
    void setKitInfo(ValueMap info) { m_kitInfo = std::move(info); }
    void setDataDirectory(std::string dir) { m_dataDirectory = std::move(dir); }

  private:
    ValueMap m_hostInfo;
    ValueMap m_kitInfo = builtKitInfoDictionary();
    std::string m_dataDirectory;
};

// Creates dir (and its parents) with mode 0700; true when it exists afterwards.
bool makePrivateDirectory(const std::string& dir);

}  // namespace quellarion::platform
