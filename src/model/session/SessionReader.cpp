/*
 * Supplies the reader that answers nothing as the default and looks up whichever reader the
 * current runtime holds.
 */
#include "model/session/SessionReader.h"

#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<SessionReader> SessionReader::makeDefault(platform::Runtime&) {
    return std::make_shared<NullSessionReader>();
}

std::shared_ptr<SessionReader> SessionReader::current() {
    return platform::Runtime::current().layer<SessionReader>();
}

}  // namespace quellarion
