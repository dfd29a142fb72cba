#pragma once

#include <cstdint>
#include <optional>

namespace quellarion {

// One of the power supply's two system-data banks.
enum class DataBankType : std::int64_t { BankA = 1, BankB = 2 };

constexpr std::int64_t rawValue(DataBankType type) {
    return static_cast<std::int64_t>(type);
}

// 1 and 2; nothing for any other number.
constexpr std::optional<DataBankType> dataBankTypeFromRawValue(std::int64_t raw) {
    if (raw == 1 || raw == 2) {
        return static_cast<DataBankType>(raw);
    }
    return std::nullopt;
}

}  // namespace quellarion
