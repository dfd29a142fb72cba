#pragma once

// Hostile property lists built byte by byte, for the tests of the readers that
// must refuse them before libplist sees them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quellarion::testing {

// A binary property list of the given objects (each its encoded bytes), the
// first one on top, with references and offsets of the given widths.
inline std::vector<std::uint8_t> binaryPlist(const std::vector<std::vector<std::uint8_t>>& objects,
                                             std::size_t refSize, std::size_t offsetSize) {
    std::vector<std::uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    auto put = [&out](std::uint64_t v, std::size_t width) {
        for (std::size_t i = width; i-- > 0;) {
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    const std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets) {
        put(offset, offsetSize);
    }
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(static_cast<std::uint8_t>(refSize));
    put(objects.size(), 8);
    put(0, 8);  // the top object
    put(table, 8);
    return out;
}

// An array object of the given references (fewer than 15).
inline std::vector<std::uint8_t> arrayObject(const std::vector<std::uint64_t>& refs,
                                             std::size_t refSize) {
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(0xA0 | refs.size())};
    for (std::uint64_t ref : refs) {
        for (std::size_t i = refSize; i-- > 0;) {
            out.push_back(static_cast<std::uint8_t>(ref >> (8 * i)));
        }
    }
    return out;
}

// `levels` arrays, each holding the next one twice: a few hundred bytes that
// expand to 2^levels nodes.
inline std::vector<std::uint8_t> sharedReferencePlist(std::size_t levels) {
    std::vector<std::vector<std::uint8_t>> objects;
    for (std::size_t i = 0; i < levels; ++i) {
        objects.push_back(arrayObject({i + 1, i + 1}, 1));
    }
    objects.push_back({0x10, 0x00});  // the integer 0
    return binaryPlist(objects, 1, 2);
}

// A chain of `levels` arrays, each holding the next one.
inline std::vector<std::uint8_t> binaryChainPlist(std::size_t levels) {
    std::vector<std::vector<std::uint8_t>> objects;
    for (std::size_t i = 0; i < levels; ++i) {
        objects.push_back(arrayObject({i + 1}, 4));
    }
    objects.push_back({0xA0});  // an empty array
    return binaryPlist(objects, 4, 4);
}

// An XML property list of `levels` nested arrays around a string.
inline std::string xmlNestedPlist(std::size_t levels) {
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
    for (std::size_t i = 0; i < levels; ++i) {
        out += "<array>";
    }
    out += "<string>x</string>";
    for (std::size_t i = 0; i < levels; ++i) {
        out += "</array>";
    }
    return out + "</plist>";
}

}  // namespace quellarion::testing
