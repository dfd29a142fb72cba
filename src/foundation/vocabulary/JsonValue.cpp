/*
 * Reads JSON text into a Value in two passes: a bracket scan that refuses text nested too deep,
 * then nlohmann's SAX parser, which reports each token to a builder. The builder keeps a stack of
 * the lists and maps still open; a finished value goes into the top one, or becomes the result
 * when the stack is empty. A callback that returns false stops the parser, and the builder's
 * refusal tells why.
 */
#include "foundation/vocabulary/JsonValue.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace quellarion {

namespace {

using json = nlohmann::json;

// Builds the Value while the parser reads, one open list or map per level, so
// nothing but the result is held and every key is placed in constant time.
class ValueBuilder final : public nlohmann::json_sax<json> {
  public:
    ValueBuilder(int maxDepth, std::size_t maxNodes) : m_maxDepth(maxDepth), m_maxNodes(maxNodes) {}

    bool null() override { return add(Value()); }
    bool boolean(bool b) override { return add(Value(b)); }
    bool number_integer(number_integer_t i) override { return add(Value(std::int64_t{i})); }
    // The parser reports integers without a minus sign here. 9223372036854775807 still fits and
    // stays an integer; 9223372036854775808 becomes a double.
    bool number_unsigned(number_unsigned_t u) override {
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) {
            return add(Value(static_cast<std::int64_t>(u)));
        }
        return add(Value(static_cast<double>(u)));
    }
    bool number_float(number_float_t d, const string_t&) override { return add(Value(d)); }
    bool string(string_t& s) override { return add(Value(std::move(s))); }
    bool binary(binary_t&) override { return add(Value()); }

    bool start_object(std::size_t) override { return open(Open{Value(ValueMap()), {}}); }
    // The key waits in its own level until its value is finished, so a map nested in that value
    // cannot overwrite it.
    bool key(string_t& k) override {
        m_stack.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Open{Value(ValueList()), {}}); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // A refusal already set by a limit is kept, since it is the more exact reason.
        if (m_refusal == JsonRefusal::none) {
            m_refusal = JsonRefusal::notJson;
        }
        return false;
    }

    JsonRefusal refusal() const { return m_refusal; }
    std::optional<Value> take() { return std::move(m_result); }

  private:
    // An open list or map is held as the Value it becomes: a Value holds its
    // collection by pointer, so a level moves as a pointer (a variant of the
    // collections themselves made GCC 12 at -O3 see a moved-from map's index
    // as possibly uninitialised).
    struct Open {
        Value items;  // a List or a Map
        std::string key;
    };

    bool count() {
        // Counting comes before the test, so exactly m_maxNodes values pass: with a limit of 2,
        // "[1]" is read and "[1,2]" is refused.
        if (++m_nodes > m_maxNodes) {
            m_refusal = JsonRefusal::tooLarge;
            return false;
        }
        return true;
    }

    bool add(Value v) {
        if (!count()) {
            return false;
        }
        if (m_stack.empty()) {
            m_result = std::move(v);
            return true;
        }
        Open& top = m_stack.back();
        if (ValueMap* map = top.items.map()) {
            map->set(std::move(top.key), std::move(v));
            // A moved-from string has an unspecified content, so it is put back to empty.
            top.key.clear();
        } else {
            top.items.list()->push_back(std::move(v));
        }
        return true;
    }

    bool open(Open level) {
        if (!count()) {
            return false;
        }
        // The size is taken before the push: with a depth limit of 2, two levels may be open and
        // the third is refused.
        if (static_cast<int>(m_stack.size()) >= m_maxDepth) {
            m_refusal = JsonRefusal::tooDeep;
            return false;
        }
        m_stack.push_back(std::move(level));
        return true;
    }

    bool close() {
        // The level must leave the stack before add() runs, or it would be put into itself instead
        // of its parent.
        Open level = std::move(m_stack.back());
        m_stack.pop_back();
        // add() counts the collection again, so taking one off here keeps it at one and means that
        // closing cannot exceed the limit.
        --m_nodes;  // counted when it opened
        return add(std::move(level.items));
    }

    int m_maxDepth;
    std::size_t m_maxNodes;
    std::size_t m_nodes = 0;
    std::vector<Open> m_stack;
    std::optional<Value> m_result;
    JsonRefusal m_refusal = JsonRefusal::none;
};

}  // namespace

// Only the depth is tracked, not whether brackets match; that is left to the parser. With a limit
// of 1, "[][]" passes and "[[" is refused.
bool jsonNestedWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string, while a quote after an escaped backslash does.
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

JsonParse parseJson(std::string_view text, int maxDepth, std::size_t maxNodes) {
    JsonParse out;
    // The scan runs first, so text that is both too deep and malformed is reported as tooDeep.
    if (!jsonNestedWithin(text, maxDepth)) {
        out.refusal = JsonRefusal::tooDeep;
        return out;
    }
    ValueBuilder builder(maxDepth, maxNodes);
    // The last two arguments refuse anything but white space after the value, and treat comments
    // as errors.
    const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                    true, false);
    if (!ok || builder.refusal() != JsonRefusal::none) {
        out.refusal =
            builder.refusal() == JsonRefusal::none ? JsonRefusal::notJson : builder.refusal();
        return out;
    }
    out.value = builder.take();
    if (!out.value) {
        out.refusal = JsonRefusal::notJson;
    }
    return out;
}

std::optional<Value> parseJsonValue(std::string_view text, int maxDepth) {
    return parseJson(text, maxDepth).value;
}

}  // namespace quellarion
