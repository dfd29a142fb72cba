#pragma once

#include <memory>

namespace quellarion {

namespace platform {
class Runtime;
}

// The one item of session state that command validation writes: the
// controller's "cannot connect to the cloud" flag, cleared when the host hands
// the power supply a Wi-Fi network. The controller installs its own writer in
// the runtime; until then the default one drops the write.
class SessionWriter {
  public:
    static std::shared_ptr<SessionWriter> makeDefault(platform::Runtime& rt);
    // The writer of the runtime in force.
    static std::shared_ptr<SessionWriter> current();

    virtual ~SessionWriter() = default;

    virtual void setCantConnectTOAWS(bool value) = 0;
};

class NullSessionWriter final : public SessionWriter {
  public:
    void setCantConnectTOAWS(bool) override {}
};

}  // namespace quellarion
