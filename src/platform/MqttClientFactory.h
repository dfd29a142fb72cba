#pragma once

#include <memory>

#include "platform/MqttClient.h"

namespace quellarion::platform {

class Runtime;

// Makes one MqttClient per cloud session. A platform layer of the runtime, so
// that a test may install its own.
class MqttClientFactory {
  public:
    // Linux and simulated runtimes alike get the real client: tests talk to a
    // real broker on 127.0.0.1.
    static std::shared_ptr<MqttClientFactory> makeDefault(Runtime& rt);

    virtual ~MqttClientFactory() = default;
    virtual std::shared_ptr<MqttClient> makeClient() = 0;
};

}  // namespace quellarion::platform
