/*
 * Works the name out afresh on every call, so a changed setting takes effect at once; an empty
 * setting counts as not given and falls through to the bundle.
 */
#include "foundation/AppName.h"

#include "platform/Runtime.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionSettings.h"

namespace quellarion {

std::string appName() {
    if (std::string configured = QuellarionApp::settings().appName; !configured.empty()) {
        return configured;
    }
    const ValueMap info = platform::Runtime::current().bundle().hostInfoDictionary();
    if (const Value* name = info.find("CFBundleName")) {
        if (const std::string* text = name->text()) {
            return *text;
        }
    }
    return {};
}

}  // namespace quellarion
