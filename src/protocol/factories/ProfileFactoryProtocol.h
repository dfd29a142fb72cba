#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/HexConversions.h"
#include "protocol/commands/ApplicationCommand.h"

namespace quellarion {

// A packet factory: builds the request frame of one profile.
class ProfileFactoryProtocol {
  public:
    virtual ~ProfileFactoryProtocol() = default;

    // The frame of the command with the given command byte and argument list.
    // Nothing when the command cannot be framed: a value that does not fit its
    // byte, more than 255 argument bytes, or a list this profile does not take.
    virtual std::optional<Bytes> createPacket(
        const ApplicationCommand& appCommand, std::uint8_t command,
        const std::optional<CommandArguments>& params) const = 0;

    // The factory's profile key.
    virtual std::string getProfileName() const = 0;
};

// A factory whose frame is the head, a length field and the argument bytes.
class LengthFramedProfileFactory : public ProfileFactoryProtocol {
  public:
    std::optional<Bytes> createPacket(const ApplicationCommand& appCommand, std::uint8_t command,
                                      const std::optional<CommandArguments>& params) const final;

    // The argument bytes; nothing when a value does not fit its byte or field.
    virtual std::optional<Bytes> createArgsForPacket(
        const ApplicationCommand& appCommand, const std::optional<CommandArguments>& fromArgs,
        std::uint8_t command) const = 0;
};

// A maker of packet factories.
class AbstractProfileFactoryProtocol {
  public:
    virtual ~AbstractProfileFactoryProtocol() = default;
    virtual std::unique_ptr<ProfileFactoryProtocol> getFactory(
        std::string_view factoryKey) const = 0;
};

namespace detail {

// AB 03, the two bytes of the key, the command byte; nothing when the key is not
// four hexadecimal digits.
std::optional<Bytes> frameHead(std::string_view profileKey, std::uint8_t command);

// head, then 00, N and the argument bytes; nothing for more than 255 bytes.
std::optional<Bytes> withLengthField(std::optional<Bytes> head, const Bytes& args);

// A number that must go out as one byte; nothing outside 0-255.
std::optional<std::uint8_t> oneByte(std::int64_t value);

}  // namespace detail

}  // namespace quellarion
