// Property-list values (text, integers, reals, booleans, arrays, dictionaries) and their XML form.
//
// The XML form is the classic property-list document: <plist version="1.0"> around one value,
// with <string>, <integer>, <real>, <true/>, <false/>, <array> and <dict> (<key> then value).
// Numbers are written and read independent of the locale; reading checks the whole document
// first and gives either the complete value or an error, never part of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

class PlistValue {
public:
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;
    enum class Type { kString, kInteger, kReal, kBoolean, kArray, kDictionary };

    PlistValue() = default;  // the empty string
    PlistValue(std::string s) : type_(Type::kString), string_(std::move(s)) {}
    PlistValue(const char* s) : type_(Type::kString), string_(s != nullptr ? s : "") {}
    PlistValue(int32_t i) : type_(Type::kInteger), integer_(i) {}
    PlistValue(int64_t i) : type_(Type::kInteger), integer_(i) {}
    PlistValue(double d) : type_(Type::kReal), real_(d) {}
    PlistValue(float f) : type_(Type::kReal), real_(f) {}
    PlistValue(bool b) : type_(Type::kBoolean), boolean_(b) {}
    PlistValue(Array a) : type_(Type::kArray), array_(std::move(a)) {}
    PlistValue(Dictionary d) : type_(Type::kDictionary), dictionary_(std::move(d)) {}

    Type type() const noexcept { return type_; }
    bool isString() const noexcept { return type_ == Type::kString; }
    bool isNumber() const noexcept { return type_ == Type::kInteger || type_ == Type::kReal; }
    bool isArray() const noexcept { return type_ == Type::kArray; }
    bool isDictionary() const noexcept { return type_ == Type::kDictionary; }

    // The stored member; empty/zero when the value is of another type.
    const std::string& string() const noexcept { return string_; }
    int64_t integer() const noexcept { return integer_; }
    double real() const noexcept { return real_; }
    bool boolean() const noexcept { return boolean_; }
    const Array& array() const noexcept { return array_; }
    const Dictionary& dictionary() const noexcept { return dictionary_; }

    // Coercions as settings are read. Text: decimal numbers (with '.', whatever the locale),
    // "YES"/"true" and "NO"/"false" in any case; other text reads as 0 and NO. Reals become
    // integers by truncation, saturated to the int32 range, NaN as 0. A boolean is 1 or 0.
    // Arrays and dictionaries read as 0 and NO.
    int32_t toInt() const noexcept;
    int64_t toInt64() const noexcept;
    double toDouble() const noexcept;
    float toFloat() const noexcept;
    bool toBool() const noexcept;
    // The value when it is a number by the rules above: a finite number, a boolean, or text of
    // a number or YES/NO; none for other text, NaN, infinities, arrays and dictionaries. For
    // readers that replace what is no number rather than take it as 0.
    std::optional<double> toNumber() const noexcept;
    // Text of a string or a number ("%g"-like, shortest round trip); none for the rest.
    std::optional<std::string> toText() const;

    bool operator==(const PlistValue& other) const;
    bool operator!=(const PlistValue& other) const { return !(*this == other); }

private:
    Type type_ = Type::kString;
    std::string string_;
    int64_t integer_ = 0;
    double real_ = 0.0;
    bool boolean_ = false;
    Array array_;
    Dictionary dictionary_;
};

// The XML document of value (UTF-8). Non-finite reals are written as 0 (the format has no
// spelling for them that every reader takes); texts and keys end at a NUL byte, if any.
std::string writePlistXml(const PlistValue& value);

struct PlistParseResult {
    std::optional<PlistValue> value;  // set on success
    std::string error;                // what was wrong, when value is not set
};

// Reads an XML property list; a malformed document, an unknown element, a dict without
// matching keys, or a number that does not parse gives an error and no value.
PlistParseResult readPlistXml(std::string_view xml);

}  // namespace orvo
