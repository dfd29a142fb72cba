#pragma once

namespace quellarion {

namespace platform {
class Runtime;
}

// Installs the robot controller's side of the interfaces the lower layers
// declare: the session reader and writer, the link the transports call, the
// account link and the transport choice that tells the host. Each forwards to
// the controller's class-level state or, where it needs the instance, to the
// runtime's controller (created on first use, as the transports expect).
void installControllerLayers(platform::Runtime& rt);

}  // namespace quellarion
