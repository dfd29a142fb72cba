// The host's bundle holds two property lists the kit reads: "Info.plist" (the
// host's information dictionary) and "QuellarionSDK-Info.plist" (read by
// configure()). Any bytes in either must read as a dictionary or as none, and
// configure() must end configured or stopped with its message, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzTempDir.h"
#include "foundation/AppConfiguration.h"
#include "platform/HostBundle.h"
#include "support/ScopedRuntime.h"

using namespace quellarion;

namespace {
void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dir = testing::fuzzDirectory();
    writeFile(dir + "/Info.plist", data, size);
    writeFile(dir + "/QuellarionSDK-Info.plist", data, size);

    platform::LinuxHostBundle bundle(dir, dir);
    (void)Value(bundle.hostInfoDictionary()).description();

    testing::ScopedRuntime rt;
    rt.bundle().bundleDirectory = dir;
    app::setConfigureHooks({});
    testing::ScopedFatalCatcher catcher;
    try {
        app::configure();
        if (app::appKey().empty()) {
            __builtin_trap();  // configured without its key
        }
    } catch (const testing::FatalStop& stop) {
        if (stop.message.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
