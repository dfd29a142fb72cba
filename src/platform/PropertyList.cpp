#include "platform/PropertyList.h"

#include "foundation/vocabulary/Utf8.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

namespace quellarion::platform {

namespace {

// A binary list may hold a text that is not UTF-8 (an ASCII-typed string with
// high bytes). It is read as Latin-1, one character per byte, so that the value
// is valid text that writes and reads back the same.
std::string readableText(std::string_view text) {
    if (isValidUtf8(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        appendUtf8(out, static_cast<char32_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

Value fromPlist(plist_t node, int depth) {
    if (!node || depth > kMaxPropertyListDepth) {
        return Value();
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // libplist keeps negative integers as their two's complement.
            return Value(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            // The pointer form: the copying one asserts on texts holding a NUL.
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            return Value(s ? readableText(std::string_view(s, length)) : std::string());
        }
        case PLIST_ARRAY: {
            ValueList out;
            const uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) {
                out.push_back(fromPlist(plist_array_get_item(node, i), depth + 1));
            }
            return Value(std::move(out));
        }
        case PLIST_DICT: {
            ValueMap out;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                if (!key) {
                    break;
                }
                out.set(readableText(key), fromPlist(item, depth + 1));
                std::free(key);
            }
            std::free(it);
            return Value(std::move(out));
        }
        default:
            return Value();
    }
}

plist_t toPlist(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return nullptr;
        case Value::Kind::Bool:
            return plist_new_bool(*v.boolValue() ? 1 : 0);
        case Value::Kind::Integer:
            return plist_new_uint(static_cast<uint64_t>(*v.integerValue()));
        case Value::Kind::UnsignedByte:
            return plist_new_uint(*v.unsignedByteValue());
        case Value::Kind::Float:
        case Value::Kind::Double: {
            double d = *v.numberValue();
            if (!std::isfinite(d)) {
                return nullptr;
            }
            return plist_new_real(d);
        }
        case Value::Kind::Text:
            return plist_new_string(v.text()->c_str());
        case Value::Kind::List: {
            plist_t arr = plist_new_array();
            for (const auto& item : *v.list()) {
                if (plist_t p = toPlist(item)) {
                    plist_array_append_item(arr, p);
                }
            }
            return arr;
        }
        case Value::Kind::Map: {
            plist_t dict = plist_new_dict();
            for (const auto& [key, item] : *v.map()) {
                if (plist_t p = toPlist(item)) {
                    plist_dict_set_item(dict, key.c_str(), p);
                }
            }
            return dict;
        }
    }
    return nullptr;
}

bool containsNonFinite(const Value& v) {
    if (v.isFloat() || v.isDouble()) {
        return !std::isfinite(*v.numberValue());
    }
    if (const auto* l = v.list()) {
        for (const auto& item : *l) {
            if (containsNonFinite(item)) {
                return true;
            }
        }
    }
    if (const auto* m = v.map()) {
        for (const auto& [k, item] : *m) {
            if (containsNonFinite(item)) {
                return true;
            }
        }
    }
    return false;
}

// Valid UTF-8 without the control characters XML forbids, and no character
// reference that decodes to NUL.
bool isWellFormedXmlText(const Bytes& bytes) {
    if (!isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        return false;
    }
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = bytes[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                return false;
            }
            if (c == '&' && i + 2 < n && bytes[i + 1] == '#') {
                std::size_t j = i + 2;
                const bool hex = j < n && (bytes[j] == 'x' || bytes[j] == 'X');
                if (hex) {
                    ++j;
                }
                bool nonZero = false;
                bool digits = false;
                while (j < n && bytes[j] != ';') {
                    const std::uint8_t d = bytes[j];
                    const bool isDigit =
                        (d >= '0' && d <= '9') ||
                        (hex && ((d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F')));
                    if (!isDigit) {
                        return false;
                    }
                    digits = true;
                    nonZero = nonZero || d != '0';
                    ++j;
                }
                if (!digits || !nonZero) {
                    return false;
                }
            }
            ++i;
            continue;
        }
        // Multi-byte characters were checked as a whole above.
        ++i;
    }
    return true;
}

// Big-endian unsigned integer of `size` bytes at `at`; false when out of range.
bool readBigEndian(const Bytes& b, std::size_t at, std::size_t size, std::uint64_t& out) {
    if (size == 0 || size > 8 || at > b.size() || b.size() - at < size) {
        return false;
    }
    out = 0;
    for (std::size_t i = 0; i < size; ++i) {
        out = (out << 8) | b[at + i];
    }
    return true;
}

// The trailer of a binary property list: where its object table is and how
// wide its numbers are. Absent when it cannot be followed.
struct BinaryTrailer {
    std::size_t end = 0;  // where the trailer starts: nothing of an object lies beyond
    std::size_t offsetSize = 0;
    std::size_t refSize = 0;
    std::uint64_t objects = 0;
    std::uint64_t top = 0;
    std::uint64_t tableOffset = 0;

    // Where object i starts.
    std::optional<std::size_t> offsetOf(const Bytes& b, std::uint64_t i) const {
        std::uint64_t at = 0;
        if (i >= objects ||
            !readBigEndian(b, static_cast<std::size_t>(tableOffset + i * offsetSize), offsetSize,
                           at) ||
            at >= end) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(at);
    }
};

std::optional<BinaryTrailer> readTrailer(const Bytes& b) {
    if (b.size() < 8 + 32) {
        return std::nullopt;
    }
    BinaryTrailer t;
    t.end = b.size() - 32;
    t.offsetSize = b[t.end + 6];
    t.refSize = b[t.end + 7];
    if (!readBigEndian(b, t.end + 8, 8, t.objects) || !readBigEndian(b, t.end + 16, 8, t.top) ||
        !readBigEndian(b, t.end + 24, 8, t.tableOffset)) {
        return std::nullopt;
    }
    if (t.offsetSize == 0 || t.offsetSize > 8 || t.refSize == 0 || t.refSize > 8 ||
        t.tableOffset > t.end || t.objects > (t.end - t.tableOffset) / t.offsetSize) {
        return std::nullopt;
    }
    return t;
}

// The count of the object whose marker is at `at` and where its contents start.
// The count follows as an integer object (0x1N with 2^N bytes) when the
// marker's low nibble is 0xF.
bool readCount(const Bytes& b, const BinaryTrailer& t, std::size_t at, std::uint64_t& count,
               std::size_t& start) {
    count = b[at] & 0x0F;
    start = at + 1;
    if (count != 0x0F) {
        return true;
    }
    if (start >= t.end || (b[start] >> 4) != 0x1 || (b[start] & 0x0F) > 3) {
        return false;
    }
    const std::size_t intSize = std::size_t{1} << (b[start] & 0x0F);
    if (!readBigEndian(b, start + 1, intSize, count)) {
        return false;
    }
    start += 1 + intSize;
    return true;
}

// A binary property list whose ASCII and UTF-16 strings hold no NUL: libplist
// stops the process when a key decodes to text with a NUL inside. Anything
// this scan cannot follow is refused too.
bool hasOnlyPlainStrings(const Bytes& b, const BinaryTrailer& t) {
    for (std::uint64_t i = 0; i < t.objects; ++i) {
        auto at = t.offsetOf(b, i);
        if (!at) {
            return false;
        }
        const std::uint8_t kind = b[*at] >> 4;
        if (kind != 0x5 && kind != 0x6) {
            continue;
        }
        std::uint64_t count = 0;
        std::size_t start = 0;
        if (!readCount(b, t, *at, count, start)) {
            return false;
        }
        const std::uint64_t unit = kind == 0x5 ? 1 : 2;
        if (count > (t.end - std::min<std::size_t>(start, t.end)) / unit) {
            return false;
        }
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::size_t pos = start + static_cast<std::size_t>(k * unit);
            const bool nul = unit == 1 ? b[pos] == 0 : (b[pos] == 0 && b[pos + 1] == 0);
            if (nul) {
                return false;
            }
        }
    }
    return true;
}

// Walks the object graph from the top object as libplist will expand it: a
// reference reached twice is counted twice. False when the graph nests deeper
// than kMaxPropertyListDepth, expands to more than kMaxPropertyListNodes
// nodes, or holds a reference that leads nowhere.
bool expandsWithinBounds(const Bytes& b, const BinaryTrailer& t) {
    struct Pending {
        std::uint64_t object;
        int depth;
    };
    std::vector<Pending> stack{{t.top, 0}};
    std::size_t reached = 1;
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        auto at = t.offsetOf(b, p.object);
        if (!at) {
            return false;
        }
        const std::uint8_t kind = b[*at] >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) {
            continue;
        }
        if (p.depth + 1 > kMaxPropertyListDepth) {
            return false;
        }
        std::uint64_t count = 0;
        std::size_t start = 0;
        if (!readCount(b, t, *at, count, start)) {
            return false;
        }
        const std::uint64_t refs = kind == 0xD ? 2 * count : count;
        if (count > kMaxPropertyListNodes || refs > kMaxPropertyListNodes - reached) {
            return false;
        }
        reached += static_cast<std::size_t>(refs);
        for (std::uint64_t k = 0; k < refs; ++k) {
            std::uint64_t child = 0;
            if (!readBigEndian(b, start + static_cast<std::size_t>(k * t.refSize), t.refSize,
                               child) ||
                start + (k + 1) * t.refSize > t.end || child >= t.objects) {
                return false;
            }
            stack.push_back({child, p.depth + 1});
        }
    }
    return true;
}

// True when the elements of an XML text nest at most kMaxPropertyListDepth
// deep below <plist> (comments, processing instructions, declarations and
// character data do not count).
bool xmlNestedWithin(const Bytes& b) {
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    const int limit = kMaxPropertyListDepth + 2;  // <plist> and the innermost value element
    int depth = 0;
    std::size_t i = 0;
    auto skipPast = [&](std::string_view end) {
        const std::size_t at = text.find(end, i);
        i = at == std::string_view::npos ? text.size() : at + end.size();
    };
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            skipPast(">");
        } else if (rest.starts_with("</")) {
            --depth;
            skipPast(">");
        } else {
            skipPast(">");
            const bool selfClosing = i >= 2 && i <= text.size() && text[i - 2] == '/';
            if (!selfClosing && ++depth > limit) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::optional<Value> readPropertyList(const Bytes& bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    const bool binary = plist_is_binary(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<uint32_t>(bytes.size())) != 0;
    // libplist stops the process on its own consistency check when a decoded
    // key or string is not plain text; refuse such XML before it gets there.
    if (binary) {
        auto trailer = readTrailer(bytes);
        if (!trailer || !hasOnlyPlainStrings(bytes, *trailer) ||
            !expandsWithinBounds(bytes, *trailer)) {
            return std::nullopt;
        }
    } else if (!isWellFormedXmlText(bytes) || !xmlNestedWithin(bytes)) {
        // libplist's readers recurse once per level and copy a shared object
        // once per reference: refuse what could exhaust the stack or the memory.
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        return std::nullopt;
    }
    Value out = fromPlist(root, 0);
    plist_free(root);
    return out;
}

std::optional<Value> readPropertyListFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return readPropertyList(bytes);
}

namespace {

// Serialises value with one of libplist's writers (binary or XML).
template <class Writer, class Free>
std::optional<std::string> writePropertyList(const Value& value, Writer write, Free release) {
    if (containsNonFinite(value)) {
        return std::nullopt;
    }
    plist_t root = toPlist(value);
    if (!root) {
        return std::nullopt;
    }
    char* out = nullptr;
    uint32_t length = 0;
    write(root, &out, &length);
    plist_free(root);
    if (!out) {
        return std::nullopt;
    }
    std::string bytes(out, length);
    release(out);
    return bytes;
}

}  // namespace

std::optional<Bytes> writeBinaryPropertyList(const Value& value) {
    auto bytes = writePropertyList(value, plist_to_bin, plist_to_bin_free);
    if (!bytes) {
        return std::nullopt;
    }
    return Bytes(bytes->begin(), bytes->end());
}

std::optional<std::string> writeXmlPropertyList(const Value& value) {
    return writePropertyList(value, plist_to_xml, plist_to_xml_free);
}

}  // namespace quellarion::platform
