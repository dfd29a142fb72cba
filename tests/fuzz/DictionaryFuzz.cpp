// Feeds arbitrary text to the date reader, the query encoder and the
// whitelist filter: no crash, no read outside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/DateFormat.h"
#include "foundation/QueryEncoding.h"
#include "foundation/TextCleaning.h"

using namespace quellarion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    // The first line is the pattern, the rest the text.
    const std::size_t cut = all.find('\n');
    const std::string_view format = cut == std::string_view::npos ? all : all.substr(0, cut);
    const std::string_view text =
        cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);

    (void)getDate(text, format);
    (void)getDate(all, "yyyy-MM-dd'T'HH:mm:ss.SSSZ");

    if (const auto encoded = percentEncodeQueryValue(all)) {
        for (char c : *encoded) {
            if (c != '%' && !isQueryValueAllowed(static_cast<unsigned char>(c))) {
                std::abort();
            }
        }
    }
    const std::string kept = clean(all);
    if (kept.size() > all.size() || clean(kept) != kept) {
        std::abort();
    }
    return 0;
}
