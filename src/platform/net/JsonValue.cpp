// JsonValue on nlohmann-json: every library exception is caught here and becomes an error.
#include "platform/net/JsonValue.h"

#include "platform/base/JsonNesting.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace orvo {

namespace {
using Json = nlohmann::ordered_json;

// The header stores nodes as void pointers so that it need not include the JSON library; this
// restores their type. Null stays null, and the methods read it as JSON null.
const Json* asNode(const void* node) { return static_cast<const Json*>(node); }
}  // namespace

// Owns the whole tree. It is not changed after parse, so pointers to its nodes stay valid as long
// as one JsonValue shares it.
struct JsonValue::Document {
    Json root;
};

std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error) {
    auto fail = [error](std::string why) -> std::optional<JsonValue> {
        if (error != nullptr) *error = std::move(why);
        return std::nullopt;
    };
    // Both limits are checked before the library builds anything, so refused text costs no tree.
    if (text.size() > kMaxTextBytes) return fail("the JSON text is too large");
    if (jsonNestingDepth(text) > kMaxDepth) return fail("the JSON text is nested too deeply");
    auto document = std::make_shared<Document>();
    try {
        document->root = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // The library's exception derives from std::exception, so its handler has to come first;
        // the second one takes the rest, such as a failed allocation.
        return fail(std::string("malformed JSON: ") + e.what());
    } catch (const std::exception& e) {
        return fail(std::string("the JSON text could not be read: ") + e.what());
    }
    // Taken before the move, which leaves document null. Moving the shared_ptr does not move the
    // tree, so the address holds.
    const Json* root = &document->root;
    return JsonValue(std::move(document), root);
}

JsonValue::JsonValue() = default;
JsonValue::~JsonValue() = default;
// A copy shares the document and points at the same node; no part of the tree is copied.
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;

JsonValue::JsonValue(std::shared_ptr<const Document> document, const void* node)
    : document_(std::move(document)), node_(node) {}

JsonValue::Type JsonValue::type() const noexcept {
    const Json* node = asNode(node_);
    if (node == nullptr) return Type::kNull;
    switch (node->type()) {
        case Json::value_t::boolean:
            return Type::kBool;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return Type::kNumber;
        case Json::value_t::string:
            return Type::kString;
        case Json::value_t::array:
            return Type::kArray;
        case Json::value_t::object:
            return Type::kObject;
        // Covers null and the library's kinds that have no counterpart in Type.
        default:
            return Type::kNull;
    }
}

size_t JsonValue::size() const noexcept {
    const Json* node = asNode(node_);
    // The type test is needed because the library reports size 1 for a string or a number.
    return node != nullptr && (node->is_array() || node->is_object()) ? node->size() : 0;
}

JsonValue JsonValue::operator[](size_t index) const {
    const Json* node = asNode(node_);
    if (node == nullptr || !node->is_array() || index >= node->size()) return {};
    // The child shares document_, so it outlives the value it was read from.
    return JsonValue(document_, &(*node)[index]);
}

JsonValue JsonValue::operator[](std::string_view key) const {
    const Json* node = asNode(node_);
    if (node == nullptr || !node->is_object()) return {};
    const auto it = node->find(key);
    if (it == node->end()) return {};
    return JsonValue(document_, &*it);
}

// Tells a missing member from one that is present but null; operator[] gives a null value for
// both.
bool JsonValue::contains(std::string_view key) const {
    const Json* node = asNode(node_);
    return node != nullptr && node->is_object() && node->find(key) != node->end();
}

std::vector<std::string> JsonValue::keys() const {
    std::vector<std::string> names;
    const Json* node = asNode(node_);
    if (node == nullptr || !node->is_object()) return names;
    // The ordered variant of the library's type keeps insertion order, where its default type
    // would sort the names.
    for (auto it = node->begin(); it != node->end(); ++it) names.push_back(it.key());
    return names;
}

std::optional<std::string> JsonValue::asString() const {
    const Json* node = asNode(node_);
    if (node == nullptr || !node->is_string()) return std::nullopt;
    return node->get_ref<const std::string&>();
}

std::optional<bool> JsonValue::asBool() const {
    const Json* node = asNode(node_);
    if (node == nullptr || !node->is_boolean()) return std::nullopt;
    return node->get<bool>();
}

std::optional<int64_t> JsonValue::asInt64() const {
    const Json* node = asNode(node_);
    if (node == nullptr) return std::nullopt;
    // is_number_integer is true for unsigned numbers too, hence the second test. The parser stores
    // -5 as signed and 5 as unsigned, so 5 goes to the next branch.
    if (node->is_number_integer() && !node->is_number_unsigned()) return node->get<int64_t>();
    if (node->is_number_unsigned()) {
        const uint64_t value = node->get<uint64_t>();
        // 9223372036854775808 is one above INT64_MAX and gives none instead of wrapping to a
        // negative number.
        if (value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(value);
    }
    if (node->is_number_float()) {
        // 2.9 becomes 2 and -2.9 becomes -2. The range is checked before the cast, since casting a
        // double outside it is undefined.
        const double value = std::trunc(node->get<double>());
        // 2^63 is the first double beyond the range.
        if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) return std::nullopt;
        return static_cast<int64_t>(value);
    }
    return std::nullopt;
}

std::optional<double> JsonValue::asDouble() const {
    const Json* node = asNode(node_);
    if (node == nullptr || !node->is_number()) return std::nullopt;
    // Integers beyond 2^53 may be rounded here; asInt64 keeps them exact.
    return node->get<double>();
}

}  // namespace orvo
