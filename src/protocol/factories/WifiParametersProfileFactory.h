#pragma once

#include <optional>
#include <string>
#include <utility>

#include "protocol/factories/ProfileFactoryProtocol.h"

namespace quellarion {

// The frames of the network settings ("FFFE"): Wi-Fi credentials, time zone.
class WifiParametersProfileFactory final : public LengthFramedProfileFactory {
  public:
    explicit WifiParametersProfileFactory(std::string profileName)
        : profileName(std::move(profileName)) {}

    std::string getProfileName() const override { return profileName.value_or(""); }

    // The argument bytes; nothing when a value does not fit its byte or field.
    std::optional<Bytes> createArgsForPacket(const ApplicationCommand& appCommand,
                                             const std::optional<CommandArguments>& fromArgs,
                                             std::uint8_t command) const override;

    // The Wi-Fi credentials: the name's byte count, its UTF-8 bytes, the
    // password's byte count, its UTF-8 bytes, the security byte (02 unless the
    // list ends with an unsigned byte). The list holds the two character counts,
    // then each character as a text. Nothing when the list is malformed or a
    // name or password has more than 255 bytes.
    static std::optional<Bytes> createWifiParamsArgs(const CommandArguments& fromArgs);

    // Whether credentials of these UTF-8 byte counts fit one frame: each behind
    // its one-byte count, with the security byte, in an argument block of at
    // most 255 bytes (so at most 252 bytes of name and password together).
    static bool credentialsFit(std::size_t nameBytes, std::size_t passwordBytes);

    std::optional<std::string> profileName;
};

}  // namespace quellarion
