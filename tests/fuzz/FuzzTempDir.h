#pragma once

// A private directory for the fuzz targets that must go through files, made
// once per process and removed at exit (when empty).
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quellarion::testing {

inline const std::string& fuzzDirectory() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/quellarion-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) {
            std::abort();
        }
        std::atexit([] { ::rmdir(fuzzDirectory().c_str()); });
        return std::string(made);
    }();
    return dir;
}

}  // namespace quellarion::testing
