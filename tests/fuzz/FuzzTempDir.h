#pragma once

// A private directory for the fuzz targets that must go through files, made
// once per process and removed with its files at exit.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quellarion::testing {

inline const std::string& fuzzDirectory() {
    // A plain buffer, not the string: the exit handler runs after the string's
    // destructor.
    static char path[] = "/tmp/quellarion-fuzz-XXXXXX";
    static const std::string dir = [] {
        if (!::mkdtemp(path)) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        });
        return std::string(path);
    }();
    return dir;
}

}  // namespace quellarion::testing
