#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quellarion {

// A parser of one record text into a result of type T.
template <class T>
class Parse {
  public:
    using Result = T;
    virtual ~Parse() = default;
    virtual T parseData(std::string_view text) const = 0;
};

// The robot's system-data record of one cleaning cycle: hexadecimal text, two
// characters per byte, in a fixed layout of 126 fields.
class SystemDataParser final : public Parse<std::vector<std::string>> {
  public:
    static constexpr std::size_t kFieldCount = 126;

    // Exactly 126 texts, in field order. Never fails: a field that does not lie
    // wholly inside the text is the text 0 (numbers) or empty (texts); a number
    // field that is not all hexadecimal digits is the text 0.
    std::vector<std::string> parseData(std::string_view text) const override;

    // The seven numbers of one 12-byte error record (24 characters); positions
    // outside the given text read as 0.
    std::vector<std::string> parseError(std::string_view record) const;
};

}  // namespace quellarion
