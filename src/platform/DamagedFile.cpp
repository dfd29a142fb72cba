#include "platform/DamagedFile.h"

#include <fcntl.h>
#include <stdio.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace quellarion::platform {

std::optional<std::string> moveDamagedFileAside(const std::string& path) {
    const std::string base = path + ".corrupt-" + std::to_string(std::time(nullptr));
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        // Never replaces a file that is there already.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return aside;
        }
        if (errno == EINVAL && ::access(aside.c_str(), F_OK) != 0) {
            // A file system without the no-replace form: the name was free a moment ago.
            if (std::rename(path.c_str(), aside.c_str()) == 0) {
                return aside;
            }
            return std::nullopt;
        }
        if (errno != EEXIST && errno != EINVAL) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace quellarion::platform
