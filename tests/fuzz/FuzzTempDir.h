#pragma once

// A private directory for the fuzz targets that must go through files: one per
// process, removed with its files at exit.
#include <string>

#include "support/TempDir.h"

namespace quellarion::testing {

inline const std::string& fuzzDirectory() {
    static const TempDir dir;
    return dir.path();
}

}  // namespace quellarion::testing
