#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quellarion {

// Whether an identifier belongs to a command going out or an answer coming in.
enum class OperationType : std::uint8_t { In, Out };

// The key by which the Bluetooth command queue matches an answer to the command
// it waits for. For a queued command profile is its lower-case profile key and
// instruction its command byte as two lower-case hexadecimal digits; for an
// answer both are the answer's texts as received.
struct OperationIdentifier {
    std::string profile;
    std::string instruction;
    OperationType type = OperationType::In;
    bool couldBeDuplicated = false;
    // The answer's non-zero status byte.
    std::optional<std::uint8_t> errorACK;

    bool operator==(const OperationIdentifier&) const = default;
};

}  // namespace quellarion
