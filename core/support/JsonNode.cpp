/*
 * Turns JSON text into a tree of nodes and back into text. Parsing receives nlohmann's events in a
 * builder that attaches each value to the innermost open container, with a stack of pointers
 * tracking what is open. Dumping walks the tree recursively and appends to a single string, so the
 * depth cap applied while parsing also bounds that recursion for parsed documents.
 */
#include "core/support/JsonNode.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/support/JsonError.hpp"

namespace klipo {

// Values that fit are stored as signed, so equal whole numbers compare equal whichever constructor
// made them. An unsigned node therefore holds at least 9223372036854775808, and readInt64 relies
// on this.
JsonNode::JsonNode(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        value_ = static_cast<std::int64_t>(u);
    else
        value_ = u;
}

// Integers beyond 2^53 may round. A node that is not a number gives NaN instead of throwing.
double JsonNode::numberAsDouble() const {
    switch (type()) {
        case Type::integer: return static_cast<double>(intValue());
        case Type::unsignedInteger: return static_cast<double>(unsignedValue());
        case Type::floating: return floatValue();
        default: return std::numeric_limits<double>::quiet_NaN();
    }
}

// An existing object keeps its members; a node of another kind, not just null, loses its old
// value.
JsonNode::Object& JsonNode::makeObject() {
    if (!isObject()) value_ = Object{};
    return objectValue();
}

JsonNode::Array& JsonNode::makeArray() {
    if (!isArray()) value_ = Array{};
    return arrayValue();
}

const JsonNode* JsonNode::find(std::string_view key) const {
    if (!isObject()) return nullptr;
    const auto& object = objectValue();
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// ---- parsing -----------------------------------------------------------

namespace {

// The parser tracks no coding path, so these errors report their place as "root"; the byte
// position, when known, is in the text.
[[noreturn]] void corrupt(const std::string& why) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON. " + why);
}

// Builds JsonNodes straight from nlohmann's event parser, which is iterative,
// so only our own depth counter bounds the stack.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    JsonNode root;

    bool null() override { return put(JsonNode()); }
    bool boolean(bool v) override { return put(JsonNode(v)); }
    bool number_integer(number_integer_t v) override { return put(JsonNode(static_cast<std::int64_t>(v))); }
    bool number_unsigned(number_unsigned_t v) override { return put(JsonNode(static_cast<std::uint64_t>(v))); }
    // Integer literals outside the 64-bit ranges also arrive here, already turned into doubles.
    // Returning false stops the parser, and parse then throws with error_.
    bool number_float(number_float_t v, const string_t& text) override {
        if (!std::isfinite(v)) {
            error_ = "Number " + text + " is not representable.";
            return false;
        }
        return put(JsonNode(static_cast<double>(v)));
    }
    bool string(string_t& v) override { return put(JsonNode(std::move(v))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(JsonNode(JsonNode::Object{})); }
    // One pending key is enough: a nested container is placed under its key when it opens, before
    // the keys inside it overwrite this one.
    bool key(string_t& k) override {
        pendingKey_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonNode(JsonNode::Array{})); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = "Parse error at byte " + std::to_string(position) + ": " + ex.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // The open containers, outermost first. The pointers stay valid because a parent gains no
    // further element while its child is open, so its vector cannot reallocate under that child.
    std::vector<JsonNode*> stack_;
    std::string pendingKey_;
    std::string error_;
    bool haveRoot_ = false;

    // Returns the address of the value inside the tree, not of the argument. An empty stack means
    // this is the root value.
    JsonNode* place(JsonNode&& value) {
        if (stack_.empty()) {
            root = std::move(value);
            haveRoot_ = true;
            return &root;
        }
        JsonNode& parent = *stack_.back();
        if (parent.isArray()) {
            parent.arrayValue().push_back(std::move(value));
            return &parent.arrayValue().back();
        }
        auto& slot = parent.objectValue()[pendingKey_];
        slot = std::move(value);  // a repeated key keeps its last value
        return &slot;
    }
    bool put(JsonNode value) { return place(std::move(value)) != nullptr; }
    bool open(JsonNode container) {
        // Checked before placing, so 512 nested containers are accepted and the 513th is refused.
        if (static_cast<int>(stack_.size()) >= JsonNode::maxDepth) {
            error_ = "Nesting deeper than " + std::to_string(JsonNode::maxDepth) + " levels.";
            return false;
        }
        // The stack must hold the stored container, since later children are added through this
        // pointer.
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
};

}  // namespace

JsonNode JsonNode::parse(std::string_view text) {
    Builder builder;
    bool ok = false;
    // Failure can arrive as a false result or as a library exception. Both end in corrupt, so
    // callers meet only DecodingError for malformed text.
    try {
        // The last two arguments make text after the root value an error and refuse comments.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                       true, false);
    } catch (const nlohmann::json::exception& ex) {
        corrupt(ex.what());
    }
    if (!ok) corrupt(builder.error());
    return std::move(builder.root);
}

// ---- writing -----------------------------------------------------------

namespace {

void appendString(std::string& out, const std::string& s, bool escapeSlashes) {
    out += '"';
    // Runs that need no escape are copied whole: a long text is most of a
    // large document's bytes.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Without the unsigned cast, bytes of multi-byte UTF-8 characters could be negative and
        // pass for control characters. As it is, they are copied unchanged.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !escapeSlashes)) continue;
        // Copies the pending run, then starts the next one after this byte. For a"b, the quote at
        // index 1 flushes a, its escape is added, and the final append copies b.
        out.append(s, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '/': out += "\\/"; break;
            default: {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
        }
    }
    // run may equal the size when the last byte was escaped; append accepts that and adds nothing.
    out.append(s, run, std::string::npos);
    out += '"';
}

template <class T>
void appendNumber(std::string& out, T value) {
    // Large enough for the longest results, 20 characters for a 64-bit integer and 24 for a
    // double, so the result's error code needs no check.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendIndent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// Compact output has no line breaks, indents or blanks after ':'.
void dumpNode(std::string& out, const JsonNode& node, int depth, bool escapeSlashes, bool compact) {
    auto indent = [&](int level) {
        if (!compact) appendIndent(out, level);
    };
    auto lineBreak = [&] {
        if (!compact) out += '\n';
    };
    switch (node.type()) {
        case JsonNode::Type::null: out += "null"; break;
        case JsonNode::Type::boolean: out += node.boolValue() ? "true" : "false"; break;
        case JsonNode::Type::integer: appendNumber(out, node.intValue()); break;
        case JsonNode::Type::unsignedInteger: appendNumber(out, node.unsignedValue()); break;
        case JsonNode::Type::floating: {
            double d = node.floatValue();
            // JSON has no spelling for NaN or infinity. A node does not know where it sits, so the
            // path is empty and the message says root.
            if (!std::isfinite(d)) throw EncodingError({}, "Unable to encode a non-finite number in JSON.");
            // Shortest round-trip; 4.0 prints as "4". Negative zero prints as
            // "0": "-0" would read back as the integer 0, so a second save
            // would differ from the first.
            if (d == 0) d = 0;
            appendNumber(out, d);
            break;
        }
        case JsonNode::Type::string: appendString(out, node.stringValue(), escapeSlashes); break;
        case JsonNode::Type::array: {
            const auto& items = node.arrayValue();
            // Without this case the pretty form would split an empty array over two lines.
            if (items.empty()) {
                out += "[]";
                break;
            }
            out += '[';
            lineBreak();
            for (std::size_t i = 0; i < items.size(); ++i) {
                indent(depth + 1);
                dumpNode(out, items[i], depth + 1, escapeSlashes, compact);
                // Commas go only between items: [1,2] has one after the 1 and none after the 2, as
                // JSON allows no trailing comma.
                if (i + 1 < items.size()) out += ',';
                lineBreak();
            }
            indent(depth);
            out += ']';
            break;
        }
        case JsonNode::Type::object: {
            const auto& members = node.objectValue();
            if (members.empty()) {
                out += "{}";
                break;
            }
            out += '{';
            lineBreak();
            std::size_t i = 0;
            // The map iterates in key order, so equal trees give identical text whatever order
            // their members were added in.
            for (const auto& [key, value] : members) {
                indent(depth + 1);
                appendString(out, key, escapeSlashes);
                out += compact ? ":" : ": ";
                dumpNode(out, value, depth + 1, escapeSlashes, compact);
                // Incremented before the comparison, so the last member reaches size() and gets no
                // comma.
                if (++i < members.size()) out += ',';
                lineBreak();
            }
            indent(depth);
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string JsonNode::dump(bool escapeSlashes, bool compact) const {
    std::string out;
    dumpNode(out, *this, 0, escapeSlashes, compact);
    return out;
}

}  // namespace klipo
