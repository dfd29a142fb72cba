#include "protocol/session/SessionWriter.h"

#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<SessionWriter> SessionWriter::makeDefault(platform::Runtime&) {
    return std::make_shared<NullSessionWriter>();
}

std::shared_ptr<SessionWriter> SessionWriter::current() {
    return platform::Runtime::current().layer<SessionWriter>();
}

namespace testing {

std::shared_ptr<FakeSessionWriter> FakeSessionWriter::install() {
    auto fake = std::make_shared<FakeSessionWriter>();
    platform::Runtime::current().setLayer<SessionWriter>(fake);
    return fake;
}

}  // namespace testing

}  // namespace quellarion
