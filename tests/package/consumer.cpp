#include <quellarion/Quellarion.h>

#include <cstring>
#include <iostream>

int main() {
    const std::string version = quellarion::QuellarionApp::SDKVersion();
    std::cout << version << "\n";
    const bool ok = version.rfind("V", 0) == 0 && QuellarionIoTSDKVersionNumber == 2.0 &&
                    std::strncmp(reinterpret_cast<const char*>(QuellarionIoTSDKVersionString),
                                 "@(#)PROGRAM:", 12) == 0;
    quellarion::QuellarionRuntime::shutdown();
    return ok ? 0 : 1;
}
