// The cloud demo peers when the test suite's peer helpers are not built.
#include <quellarion/QuellarionSettings.h>

#include "DemoCloudPeers.h"

namespace demo {

struct DemoCloudPeers::State {};

DemoCloudPeers::DemoCloudPeers(std::unique_ptr<State> state) : m_state(std::move(state)) {}
DemoCloudPeers::~DemoCloudPeers() = default;

std::unique_ptr<DemoCloudPeers> DemoCloudPeers::start(const Options&, std::string& error) {
    error = "the cloud demo peers are built with the tests (QUELLARION_BUILD_TESTS=ON)";
    return nullptr;
}

void DemoCloudPeers::applyTo(quellarion::QuellarionSettings&) const {}

}  // namespace demo
