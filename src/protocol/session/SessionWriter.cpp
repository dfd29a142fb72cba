/*
 * Supplies the session writer: a default that drops writes, or the one the runtime in force holds.
 */
#include "protocol/session/SessionWriter.h"

#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<SessionWriter> SessionWriter::makeDefault(platform::Runtime&) {
    return std::make_shared<NullSessionWriter>();
}

std::shared_ptr<SessionWriter> SessionWriter::current() {
    return platform::Runtime::current().layer<SessionWriter>();
}

}  // namespace quellarion
