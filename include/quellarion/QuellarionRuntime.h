#pragma once

#include <chrono>
#include <cstddef>

#include "quellarion/QuellarionExport.h"

namespace quellarion {

/// The kit runs its work on one serial queue. By default a thread of the kit
/// runs it; a host that has its own loop may pump it instead.
class QUELLARION_EXPORT QuellarionRuntime {
  public:
    /// Stops the kit's own thread: from now on the host pumps the queue.
    static void pumpFromHost();
    /// Runs everything that is ready (and every timer that is due).
    static std::size_t runUntilIdle();
    /// Runs the queue for the given time, sleeping between timers.
    static std::size_t runFor(std::chrono::milliseconds duration);
    /// The host's application is about to come back to the foreground: the kit
    /// refreshes the connected robot's status (the robot controller sends its
    /// status requests). Callable from any thread; the work runs on the main queue.
    static void applicationWillEnterForeground();
    /// Stops the kit's thread and its I/O workers, waiting at most `bound`.
    static bool shutdown(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));
};

}  // namespace quellarion
