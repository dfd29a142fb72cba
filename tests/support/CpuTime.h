#pragma once

#include <ctime>

namespace quellarion::testing {

// CPU time used by the calling thread, in seconds: timing ratios measured with it
// do not move when other work loads the machine.
inline double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace quellarion::testing
