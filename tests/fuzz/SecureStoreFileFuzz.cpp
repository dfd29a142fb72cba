// The secure store's file may be damaged on disk: any bytes must read as items
// or as none, never crash, and an item that reads back must write and read again.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/SecureStore.h"

namespace {
const std::string& directory() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/quellarion-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) {
            std::abort();
        }
        std::atexit([] { ::rmdir(directory().c_str()); });
        return std::string(made);
    }();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = directory() + "/secure.json";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    quellarion::platform::FileSecureStore store(path);
    if (auto item = store.item("quellarionAppUser")) {
        if (store.setItem("quellarionAppUser", *item) && store.item("quellarionAppUser") != item) {
            __builtin_trap();
        }
    }
    (void)store.item("");
    ::unlink(path.c_str());
    return 0;
}
