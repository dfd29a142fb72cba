#include "foundation/vocabulary/JsonValue.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace quellarion {

namespace {

using json = nlohmann::ordered_json;

Value fromJson(const json& j) {
    switch (j.type()) {
        case json::value_t::boolean:
            return Value(j.get<bool>());
        case json::value_t::number_integer:
            return Value(j.get<std::int64_t>());
        case json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) {
                return Value(static_cast<std::int64_t>(u));
            }
            return Value(static_cast<double>(u));
        }
        case json::value_t::number_float:
            return Value(j.get<double>());
        case json::value_t::string:
            return Value(j.get<std::string>());
        case json::value_t::array: {
            ValueList out;
            out.reserve(j.size());
            for (const auto& item : j) {
                out.push_back(fromJson(item));
            }
            return Value(std::move(out));
        }
        case json::value_t::object: {
            ValueMap out;
            for (auto it = j.begin(); it != j.end(); ++it) {
                out.set(it.key(), fromJson(it.value()));
            }
            return Value(std::move(out));
        }
        default:
            return Value();
    }
}

}  // namespace

bool jsonNestedWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<Value> parseJsonValue(std::string_view text, int maxDepth) {
    if (!jsonNestedWithin(text, maxDepth)) {
        return std::nullopt;
    }
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) {
        return std::nullopt;
    }
    return fromJson(j);
}

}  // namespace quellarion
