/*
 * Answers session queries from maps that a test fills, and sets the fake as a runtime's
 * SessionReader layer; the caller keeps a pointer to the same object, so answers can still be
 * changed after install().
 */
#include "support/FakeSessionReader.h"

#include "platform/Runtime.h"

namespace quellarion::testing {

std::shared_ptr<FakeSessionReader> FakeSessionReader::install() {
    return install(platform::Runtime::current());
}

std::shared_ptr<FakeSessionReader> FakeSessionReader::install(platform::Runtime& rt) {
    auto fake = std::make_shared<FakeSessionReader>();
    rt.setLayer<SessionReader>(fake);
    return fake;
}

SystemParamValue FakeSessionReader::getSystemParams(SystemDataParams type) const {
    auto it = systemParams.find(type);
    // A type the test never set gives a default-constructed value instead of failing.
    return it == systemParams.end() ? SystemParamValue() : it->second;
}

InternalParamValue FakeSessionReader::getInternalParams(InternalDataParams type) const {
    auto it = internalParams.find(type);
    return it == internalParams.end() ? InternalParamValue() : it->second;
}

}  // namespace quellarion::testing
