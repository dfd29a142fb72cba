/*
 * Builds the argument bytes of the network settings. createArgsForPacket chooses by command kind:
 * credentials come from the caller's list, the time zone from the device calendar. An empty
 * optional means a value could not be encoded, while an empty byte list is a successful result
 * without arguments.
 */
#include "protocol/factories/WifiParametersProfileFactory.h"

#include <chrono>

#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

// The UTF-8 bytes of count texts from list[first]; nothing when an element is
// missing or not a text.
std::optional<Bytes> textBytes(const CommandArguments& list, std::size_t first, std::size_t count) {
    Bytes out;
    // A count of 0 skips the loop and gives an empty list, not a failure, so an absent password is
    // still encoded with the count 00.
    for (std::size_t i = first; i < first + count; ++i) {
        const auto* text = argumentAt<std::string>(list, i);
        if (!text) {
            return std::nullopt;
        }
        out.insert(out.end(), text->begin(), text->end());
    }
    return out;
}

// The device zone's current offset in whole minutes, two bytes, two's
// complement, most significant first.
std::optional<Bytes> timeZoneBytes() {
    const auto calendar = platform::Runtime::current().layer<platform::DeviceCalendar>();
    const auto offset = calendar->zoneOffset(calendar->now());
    // The cast drops seconds. An offset of +5:30 is 330 minutes and gives 01 4A; -3:30 is -210 and
    // gives FF 2E.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
    if (minutes < -32768 || minutes > 32767) {
        return std::nullopt;
    }
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(minutes));
    return Bytes{static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits & 0xFF)};
}

}  // namespace

bool WifiParametersProfileFactory::credentialsFit(std::size_t nameBytes,
                                                  std::size_t passwordBytes) {
    constexpr std::size_t kArgumentBlock = 255;
    constexpr std::size_t kFraming = 3;  // the two counts and the security byte
    // Testing each count first keeps the sum from wrapping for huge values. 200 and 52 fit exactly
    // (255 with framing); 200 and 53 do not.
    return nameBytes <= 255 && passwordBytes <= 255 &&
           nameBytes + passwordBytes + kFraming <= kArgumentBlock;
}

std::optional<Bytes> WifiParametersProfileFactory::createWifiParamsArgs(
    const CommandArguments& fromArgs) {
    const auto* nameCount = argumentAt<std::int64_t>(fromArgs, 0);
    const auto* passwordCount = argumentAt<std::int64_t>(fromArgs, 1);
    // The range is tested before the casts below, because a negative count would become a huge
    // unsigned index.
    if (!nameCount || !passwordCount || *nameCount < 0 || *passwordCount < 0 || *nameCount > 255 ||
        *passwordCount > 255) {
        return std::nullopt;
    }
    const auto l = static_cast<std::size_t>(*nameCount);
    const auto p = static_cast<std::size_t>(*passwordCount);
    auto name = textBytes(fromArgs, 2, l);
    // The password starts right after the name's characters: with counts 3 and 8 the name is at 2
    // to 4 and the password at 5 to 12.
    auto password = textBytes(fromArgs, 2 + l, p);
    // Sizes are tested again because a character can take several UTF-8 bytes: 100 characters of
    // three bytes pass the count test but give 300 bytes.
    if (!name || !password || name->size() > 255 || password->size() > 255) {
        return std::nullopt;
    }
    std::uint8_t security = 0x02;
    if (const auto* last =
            fromArgs.empty() ? nullptr : std::get_if<std::uint8_t>(&fromArgs.back())) {
        security = *last;
    }
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(name->size()));
    out.insert(out.end(), name->begin(), name->end());
    out.push_back(static_cast<std::uint8_t>(password->size()));
    out.insert(out.end(), password->begin(), password->end());
    out.push_back(security);
    return out;
}

std::optional<Bytes> WifiParametersProfileFactory::createArgsForPacket(
    const ApplicationCommand& appCommand, const std::optional<CommandArguments>& fromArgs,
    std::uint8_t /*command*/) const {
    // This comes before the switch, so even timeZone, which reads nothing from the list, gives
    // bytes only when a list is present.
    if (!fromArgs) {
        return Bytes{};
    }
    switch (appCommand.kind()) {
        case CommandCase::wifiParams:
            return createWifiParamsArgs(*fromArgs);
        case CommandCase::timeZone:
            return timeZoneBytes();
        case CommandCase::serverAddr:
            return Bytes{0x00};
        default:
            return Bytes{};
    }
}

}  // namespace quellarion
