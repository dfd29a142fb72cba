#pragma once

#include <memory>
#include <optional>

#include "protocol/session/SessionWriter.h"

namespace quellarion::testing {

// Keeps what was written, for tests.
class FakeSessionWriter final : public SessionWriter {
  public:
    using Interface = SessionWriter;

    // Makes a fake and installs it in the runtime in force.
    static std::shared_ptr<FakeSessionWriter> install();

    void setCantConnectTOAWS(bool value) override { cantConnectTOAWS = value; }

    std::optional<bool> cantConnectTOAWS;
};

}  // namespace quellarion::testing
