// A read-only JSON document for the service's replies: parsed whole, bounded in size and
// nesting, never throwing. Reading a member that is missing or of another type gives a null
// value or none, so a reply of an unexpected shape is handled like a missing field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

class JsonValue {
public:
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

    // The largest text parsed (16 MiB) and the deepest nesting of arrays and objects.
    static constexpr size_t kMaxTextBytes = size_t{16} << 20;
    static constexpr int kMaxDepth = 256;

    // Parses text (UTF-8). None with error set (when given) for malformed, over-large or
    // too deeply nested text.
    static std::optional<JsonValue> parse(std::string_view text, std::string* error = nullptr);

    JsonValue();  // null
    ~JsonValue();
    JsonValue(const JsonValue&);
    JsonValue& operator=(const JsonValue&);

    Type type() const noexcept;
    bool isNull() const noexcept { return type() == Type::kNull; }
    bool isArray() const noexcept { return type() == Type::kArray; }
    bool isObject() const noexcept { return type() == Type::kObject; }

    // Elements of an array or members of an object; 0 for anything else.
    size_t size() const noexcept;
    // The element at index of an array; null outside it or for anything else.
    JsonValue operator[](size_t index) const;
    // The member of an object; null when missing or for anything else.
    JsonValue operator[](std::string_view key) const;
    bool contains(std::string_view key) const;
    // The member names of an object, in the document's order; empty otherwise.
    std::vector<std::string> keys() const;

    std::optional<std::string> asString() const;
    std::optional<bool> asBool() const;
    // An integral number, or a finite fractional one truncated toward zero; none when out of
    // the 64-bit range or not a number.
    std::optional<int64_t> asInt64() const;
    std::optional<double> asDouble() const;

private:
    struct Document;
    JsonValue(std::shared_ptr<const Document> document, const void* node);

    std::shared_ptr<const Document> document_;  // keeps node_ alive
    const void* node_ = nullptr;                // a node of document_; null means JSON null
};

}  // namespace orvo
