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
    /// Runs everything that is ready (and every timer that is due). After
    /// shutdown() it runs nothing.
    static std::size_t runUntilIdle();
    /// Runs the queue for the given time, sleeping between timers. After
    /// shutdown() it runs nothing (and still waits for the time given).
    static std::size_t runFor(std::chrono::milliseconds duration);
    /// The host's application is about to come back to the foreground: the kit
    /// refreshes the connected robot's status (the robot controller sends its
    /// status requests). Callable from any thread; the work runs on the main queue.
    static void applicationWillEnterForeground();
    /// Ends the kit, within `bound`. First every completion and status
    /// callback still owed (a call on its way: a command waiting in the
    /// Bluetooth queue, a request the server has not answered, a connection
    /// being made, a held cloud command, a kept transport switch) runs once
    /// with "-101" "Quellarion SDK is shut down", on the main queue: on the
    /// kit's thread while this call waits, or inside this call where the host
    /// pumps the queue (if the kit's thread does not come free within the
    /// bound, or a completion there blocks past it, the rest on the calling
    /// thread). Then the kit's thread and its I/O
    /// workers stop. When it returns, nothing is owed and nothing of the kit
    /// runs any more: a late answer completes nothing again, no delegate is
    /// called. The same happens when the kit's runtime is destroyed. False
    /// when the kit's thread did not stop within the bound.
    static bool shutdown(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));
};

}  // namespace quellarion
