#include "foundation/AppName.h"

#include "platform/Runtime.h"

namespace quellarion {

std::string appName() {
    const ValueMap info = platform::Runtime::current().bundle().hostInfoDictionary();
    if (const Value* name = info.find("CFBundleName")) {
        if (const std::string* text = name->text()) {
            return *text;
        }
    }
    return {};
}

}  // namespace quellarion
