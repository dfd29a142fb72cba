// The public configure() of the kit: the runtime in force is wired (see
// KitWiring.h), then the configuration step runs.
#include "foundation/AppConfiguration.h"
#include "platform/Runtime.h"
#include "quellarion/QuellarionApp.h"
#include "sdk/KitWiring.h"

namespace quellarion {

void QuellarionApp::configure() {
    installKitLayers(platform::Runtime::current());
    app::configure();
}

}  // namespace quellarion
