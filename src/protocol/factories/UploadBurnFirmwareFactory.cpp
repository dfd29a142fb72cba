#include "protocol/factories/UploadBurnFirmwareFactory.h"

#include "protocol/frames/CheckSum.h"

namespace quellarion {

// The five head bytes and their checksum byte. These frames take no arguments:
// a frame asked for with an argument list is refused.
std::optional<Bytes> UploadBurnFirmwareFactory::createPacket(
    const ApplicationCommand&, std::uint8_t command,
    const std::optional<CommandArguments>& params) const {
    if (params) {
        return std::nullopt;
    }
    auto frame = detail::frameHead(getProfileName(), command);
    if (!frame) {
        return std::nullopt;
    }
    frame->push_back(CheckSum::cs(*frame).front());
    return frame;
}

}  // namespace quellarion
