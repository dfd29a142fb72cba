#pragma once

namespace quellarion {

namespace platform {
class Runtime;
}

// The one place that wires the kit: it gives a runtime the upper layers'
// implementations of the interfaces that lower layers declare, and the steps
// configure() starts. Registered as the runtime builder by the shared library,
// so every runtime (the process-wide one and each test's) is wired when it is
// built; configure() asks again (for a runtime built before the library was
// loaded). A runtime is wired once: a later call changes nothing, so a second
// configure() keeps the layers in force with what they hold.
//
// What it installs: the configure steps (the token refresh, the robot details
// refresh); the controller's SessionReader, SessionWriter, ControllerLink,
// AccountControllerLink and TransportChoice (which tells the host); the cloud
// layers, CloudTransport and CloudHistoryConfiguration; and the analytics
// record store (records kept in the defaults store, uploaded at the next run).
void installKitLayers(platform::Runtime& rt);

}  // namespace quellarion
