/*
 * Converts a light setting into a dictionary, a line of text or command bytes. The mode name, the
 * mode digit and the mode byte all come from modeNumber, so they cannot disagree; toString prints
 * the stored mode as it is.
 */
#include "model/holders/LedModel.h"

namespace quellarion {

namespace {

int modeNumber(const std::optional<std::string>& mode) {
    // Anything not matched here ends as 1: an absent mode, "1", "blinking", but also "Disco",
    // since case counts.
    if (mode) {
        if (*mode == "2" || *mode == "constant") {
            return 2;
        }
        if (*mode == "3" || *mode == "disco") {
            return 3;
        }
    }
    return 1;
}

}  // namespace

std::string LedModel::getModeName() const {
    switch (modeNumber(mode)) {
        case 2:
            return "constant";
        case 3:
            return "disco";
        default:
            return "blinking";
    }
}

std::string LedModel::getModeNumber() const {
    return std::to_string(modeNumber(mode));
}

ValueMap LedModel::toDict() const {
    ValueMap dict;
    dict.set("mode", Value(getModeName()));
    dict.set("intensity", intensity ? Value(*intensity) : Value());
    dict.set("state", state ? Value(*state) : Value());
    return dict;
}

std::string LedModel::toString() const {
    return "mode:" + mode.value_or("") + " intensity:" + std::to_string(intensity.value_or(-1)) +
           " state:" + (state.value_or(false) ? "true" : "false");
}

std::optional<std::vector<std::uint8_t>> LedModel::argumentBytes() const {
    // An absent mode gives no command here, although getModeName would call it blinking; an
    // unrecognised one is still sent as 1.
    if (!mode || !intensity || !state) {
        return std::nullopt;
    }
    // The validator keeps the brightness within 0-100; a larger value cannot be
    // written in one byte, and is refused rather than wrapped.
    if (*intensity < 0 || *intensity > 255) {
        return std::nullopt;
    }
    // For example "disco", 80 and true give the bytes 1, 80, 3.
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(*state ? 1 : 0),
                                     static_cast<std::uint8_t>(*intensity),
                                     static_cast<std::uint8_t>(modeNumber(mode))};
}

}  // namespace quellarion
