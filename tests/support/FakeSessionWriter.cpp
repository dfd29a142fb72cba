/*
 * Makes a recording session writer and sets it as the SessionWriter layer of the current runtime.
 */
#include "support/FakeSessionWriter.h"

#include "platform/Runtime.h"

namespace quellarion::testing {

std::shared_ptr<FakeSessionWriter> FakeSessionWriter::install() {
    auto fake = std::make_shared<FakeSessionWriter>();
    platform::Runtime::current().setLayer<SessionWriter>(fake);
    return fake;
}

}  // namespace quellarion::testing
