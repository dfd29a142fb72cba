/*
 * Finds resource files in the host's bundle directory, reads its Info.plist and settles where the
 * kit's data goes. Both bundle classes go through the same two helpers, resourceIn for a file that
 * must exist and locationIn for a printable place, so they name files alike. The Linux directories
 * are settled once, at construction, while files are looked up afresh at each call. Nothing is
 * created on disk until dataDirectory() is called.
 */
#include "platform/HostBundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/PropertyList.h"
#include "platform/Version.h"

namespace quellarion::platform {

namespace fs = std::filesystem;

ValueMap builtKitInfoDictionary() {
    return ValueMap{{"CFBundleShortVersionString", Value(kKitShortVersion)},
                    {"CFBundleVersion", Value(kKitBundleVersion)}};
}

bool makePrivateDirectory(const std::string& dir) {
    if (dir.empty()) {
        return false;
    }
    // The error of the creation is not consulted: the check after it decides, so an existing
    // directory passes and a plain file at that path fails.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        return false;
    }
    ::chmod(dir.c_str(), 0700);
    return true;
}

namespace {

// Falls back to the working directory when the link cannot be read; if that fails too the result
// is empty, which resourceIn takes as no resources.
std::string executableDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return fs::current_path(ec).string();
    }
    return exe.parent_path().string();
}

std::string defaultDataDirectory() {
    // A relative value is ignored: "/srv/d" gives "/srv/d/quellarion", while "d" falls through to
    // HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return (fs::path(xdg) / "quellarion").string();
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return (fs::path(home) / ".local" / "share" / "quellarion").string();
    }
    // The user id keeps the users of a shared temporary directory apart, as in "quellarion-1000".
    return (fs::temp_directory_path() / ("quellarion-" + std::to_string(::getuid()))).string();
}

std::string locationIn(const std::string& dir, const std::string& name, const std::string& type) {
    const std::string file = type.empty() ? name : name + "." + type;
    if (dir.empty()) {
        return file + " (the host bundle has no directory)";
    }
    return (fs::path(dir) / file).string();
}

std::optional<std::string> resourceIn(const std::string& dir, const std::string& name,
                                      const std::string& type) {
    // A slash in either part could lead out of dir or into a subdirectory, so such a name is
    // answered like a missing file.
    if (dir.empty() || name.empty() || name.find('/') != std::string::npos ||
        type.find('/') != std::string::npos) {
        return std::nullopt;
    }
    fs::path p = fs::path(dir) / (type.empty() ? name : name + "." + type);
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as absent instead of throwing.
    if (fs::is_regular_file(p, ec)) {
        return p.string();
    }
    return std::nullopt;
}

}  // namespace

LinuxHostBundle::LinuxHostBundle(std::optional<std::string> bundleDirectory,
                                 std::optional<std::string> dataDirectory)
    : m_bundleDirectory(bundleDirectory ? *bundleDirectory : executableDirectory()),
      m_dataDirectory(dataDirectory ? *dataDirectory : defaultDataDirectory()) {}

std::optional<std::string> LinuxHostBundle::pathForResource(const std::string& name,
                                                            const std::string& type) const {
    return resourceIn(m_bundleDirectory, name, type);
}

std::string LinuxHostBundle::resourceLocation(const std::string& name,
                                              const std::string& type) const {
    return locationIn(m_bundleDirectory, name, type);
}

ValueMap LinuxHostBundle::hostInfoDictionary() const {
    // A missing or unreadable plist, or one whose root is not a map, gives an empty dictionary.
    if (auto path = resourceIn(m_bundleDirectory, "Info", "plist")) {
        if (auto v = readPropertyListFile(*path); v && v->isMap()) {
            return *v->map();
        }
    }
    return {};
}

ValueMap LinuxHostBundle::kitInfoDictionary() const {
    return builtKitInfoDictionary();
}

std::string LinuxHostBundle::dataDirectory() const {
    makePrivateDirectory(m_dataDirectory);
    return m_dataDirectory;
}

std::optional<std::string> FixedHostBundle::pathForResource(const std::string& name,
                                                            const std::string& type) const {
    return resourceIn(bundleDirectory, name, type);
}

std::string FixedHostBundle::resourceLocation(const std::string& name,
                                              const std::string& type) const {
    return locationIn(bundleDirectory, name, type);
}

}  // namespace quellarion::platform
