// The shared library Quellarion::SDK holds every layer of the kit. Loading it
// registers the kit's wiring as the runtime builder, so every runtime is built
// wired.
#include "platform/Runtime.h"
#include "quellarion/Quellarion.h"
#include "sdk/KitWiring.h"

namespace {

const bool kWired =
    (quellarion::platform::Runtime::setBuilder(&quellarion::installKitLayers), true);

}  // namespace
