#pragma once

#include <optional>
#include <string>

namespace quellarion::platform {

// Moves a damaged store file aside for inspection, to "<path>.corrupt-<seconds>"
// (with "-2", "-3", ... added when that name is taken, so that a second damaged
// file never replaces the first). Gives the new name; absent when the file could
// not be moved.
std::optional<std::string> moveDamagedFileAside(const std::string& path);

}  // namespace quellarion::platform
