// The secure store's file may be damaged on disk: any bytes must read as items
// or as none, never crash, and an item that reads back must write and read again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzTempDir.h"
#include "platform/SecureStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = quellarion::testing::fuzzDirectory() + "/secure.json";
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
