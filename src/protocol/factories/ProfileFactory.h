#pragma once

#include <memory>
#include <string_view>

#include "protocol/factories/ProfileFactoryProtocol.h"

namespace quellarion {

// Makes the packet factory of a profile key.
class ProfileFactory final : public AbstractProfileFactoryProtocol {
  public:
    // A new factory for the ten keys that have one (exact upper-case match);
    // nothing for "FFFC" and any other text.
    std::unique_ptr<ProfileFactoryProtocol> getFactory(std::string_view factoryKey) const override;
};

}  // namespace quellarion
