// Property-list values: coercions, and the XML form read and written with pugixml.
#include "platform/base/PropertyList.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include <pugixml.hpp>

namespace orvo {

namespace {

// Bounds the recursion of readValue, whose stack use grows with the nesting of the document.
constexpr int kMaxNesting = 64;  // arrays and dictionaries within each other; deeper is no settings file

// The result is a view into s, so it is valid only as long as the text behind s.
std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Folds ASCII letters only, independent of the locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Whole-text parses, independent of the locale (from_chars); a leading '+' is allowed.
bool parseInt64(std::string_view s, int64_t& out) {
    // from_chars skips no white space and takes no leading '+', so both are removed first.
    s = trim(s);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Stopping early counts as failure: "1.5" parses as 1 with ".5" left over and is refused,
    // which lets textAsNumber go on to try it as a real. A number beyond the int64_t range fails
    // through ec.
    return ec == std::errc() && end == s.data() + s.size();
}

bool parseFiniteDouble(std::string_view s, double& out) {
    s = trim(s);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // from_chars also reads "inf" and "nan", so a successful parse still needs the isfinite test.
    // The general format takes "0.5" and "5e-1" alike.
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// Clamps rather than wraps: 3000000000 becomes 2147483647.
int32_t saturateToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int64_t truncateToInt64(double d) {
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(d)) return 0;
    // 2^63 as a double: the first value beyond the range.
    constexpr double kLimit = 9223372036854775808.0;
    // The largest int64_t has no exact double and would round up to 2^63, so the test is >=
    // against 2^63 itself. Casting a double outside the range is undefined, hence the clamps come
    // first.
    if (d >= kLimit) return std::numeric_limits<int64_t>::max();
    if (d <= -kLimit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// Text as a number: integer, then real, then YES/true and NO/false.
std::optional<double> textAsNumber(std::string_view text, int64_t* asInteger) {
    int64_t i = 0;
    if (parseInt64(text, i)) {
        // The integer travels beside the double because a double holds whole numbers exactly only
        // up to 2^53: "9007199254740993" keeps its last digit here, while the returned double ends
        // in 2.
        if (asInteger != nullptr) *asInteger = i;
        return static_cast<double>(i);
    }
    double d = 0.0;
    if (parseFiniteDouble(text, d)) {
        // Text such as "1e3" or "-2.7" lands here and gives the integers 1000 and -2.
        if (asInteger != nullptr) *asInteger = truncateToInt64(d);
        return d;
    }
    const std::string_view t = trim(text);
    if (equalsIgnoringCase(t, "yes") || equalsIgnoringCase(t, "true")) {
        if (asInteger != nullptr) *asInteger = 1;
        return 1.0;
    }
    if (equalsIgnoringCase(t, "no") || equalsIgnoringCase(t, "false")) {
        if (asInteger != nullptr) *asInteger = 0;
        return 0.0;
    }
    // *asInteger is left untouched on this path, so callers must look at the result before using
    // it.
    return std::nullopt;
}

// The longest int64_t text, "-9223372036854775808", has 20 characters, so the buffer suffices and
// ec needs no check.
std::string formatInt64(int64_t v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

// The shortest text that reads back as the same double.
std::string formatReal(double v) {
    // to_chars would write "inf" or "nan", which parseFiniteDouble refuses on reading back.
    if (!std::isfinite(v)) v = 0.0;
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    // A whole real gets no decimal point: 2.0 becomes "2". In XML the <real> element, not the
    // text, keeps its type.
    return std::string(buf, end);
}

}  // namespace

// ---- coercions

int64_t PlistValue::toInt64() const noexcept {
    switch (type_) {
        case Type::kInteger: return integer_;
        case Type::kReal: return truncateToInt64(real_);
        case Type::kBoolean: return boolean_ ? 1 : 0;
        case Type::kString: {
            int64_t i = 0;
            // Uses the integer output rather than the returned double, so long whole numbers in
            // text stay exact.
            return textAsNumber(string_, &i) ? i : 0;
        }
        default: return 0;
    }
}

// Saturates in two steps: a real of 1e300 is first held to the int64_t maximum, then to the
// int32_t one.
int32_t PlistValue::toInt() const noexcept { return saturateToInt32(toInt64()); }

double PlistValue::toDouble() const noexcept {
    // Must come before toNumber, which gives none for non-finite reals and would turn them into 0.
    if (type_ == Type::kReal) return real_;  // NaN and infinities as they are
    return toNumber().value_or(0.0);
}

float PlistValue::toFloat() const noexcept { return static_cast<float>(toDouble()); }

bool PlistValue::toBool() const noexcept {
    switch (type_) {
        case Type::kInteger: return integer_ != 0;
        // NaN != 0.0 is true, so without the second test NaN would read as YES, while toInt64
        // gives 0 for it.
        case Type::kReal: return real_ != 0.0 && !std::isnan(real_);
        case Type::kBoolean: return boolean_;
        case Type::kString: {
            // Tests the number before truncation, so "0.5" is true here although toInt64 makes it
            // 0.
            const std::optional<double> n = textAsNumber(string_, nullptr);
            return n && *n != 0.0;
        }
        default: return false;
    }
}

std::optional<double> PlistValue::toNumber() const noexcept {
    switch (type_) {
        case Type::kInteger: return static_cast<double>(integer_);
        case Type::kReal: return std::isfinite(real_) ? std::optional<double>(real_) : std::nullopt;
        case Type::kBoolean: return boolean_ ? 1.0 : 0.0;
        case Type::kString: return textAsNumber(string_, nullptr);
        default: return std::nullopt;
    }
}

// Booleans have no text here, although toNumber gives them a number. Non-finite reals come out as
// "0" through formatReal.
std::optional<std::string> PlistValue::toText() const {
    switch (type_) {
        case Type::kString: return string_;
        case Type::kInteger: return formatInt64(integer_);
        case Type::kReal: return formatReal(real_);
        default: return std::nullopt;
    }
}

// Compares without coercion: the integer 1, the real 1.0 and the text "1" all differ. Reals follow
// double's ==, so a value holding NaN is unequal even to its own copy.
bool PlistValue::operator==(const PlistValue& other) const {
    if (type_ != other.type_) return false;
    switch (type_) {
        case Type::kString: return string_ == other.string_;
        case Type::kInteger: return integer_ == other.integer_;
        case Type::kReal: return real_ == other.real_;
        case Type::kBoolean: return boolean_ == other.boolean_;
        case Type::kArray: return array_ == other.array_;
        case Type::kDictionary: return dictionary_ == other.dictionary_;
    }
    return false;
}

// ---- XML

namespace {

// Appends exactly one element to parent and recurses for the contents of arrays and dictionaries.
// Markup characters in texts need no care here, as pugixml escapes them when the document is
// saved.
void writeValue(pugi::xml_node parent, const PlistValue& value) {
    switch (value.type()) {
        case PlistValue::Type::kString:
            parent.append_child("string").text().set(value.string().c_str());
            break;
        case PlistValue::Type::kInteger:
            parent.append_child("integer").text().set(formatInt64(value.integer()).c_str());
            break;
        case PlistValue::Type::kReal:
            parent.append_child("real").text().set(formatReal(value.real()).c_str());
            break;
        case PlistValue::Type::kBoolean:
            // The element's name carries the value, so it stays empty.
            parent.append_child(value.boolean() ? "true" : "false");
            break;
        case PlistValue::Type::kArray: {
            pugi::xml_node array = parent.append_child("array");
            for (const PlistValue& element : value.array()) writeValue(array, element);
            break;
        }
        case PlistValue::Type::kDictionary: {
            pugi::xml_node dict = parent.append_child("dict");
            // The map iterates in key order, so equal dictionaries give their entries in the same
            // order. readValue relies on each <key> standing directly before its value.
            for (const auto& [key, element] : value.dictionary()) {
                dict.append_child("key").text().set(key.c_str());
                writeValue(dict, element);
            }
            break;
        }
    }
}

// The text of an element that holds only text (PCDATA and CDATA); false when it holds elements.
bool textOf(const pugi::xml_node& node, std::string& out) {
    out.clear();
    // CDATA sections split text into sibling nodes: a<![CDATA[b]]>c arrives as three pieces and is
    // joined to "abc".
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        switch (child.type()) {
            case pugi::node_pcdata:
            case pugi::node_cdata: out += child.value(); break;
            case pugi::node_comment:
            case pugi::node_pi: break;
            default: return false;
        }
    }
    return true;
}

bool isElement(const pugi::xml_node& node) { return node.type() == pugi::node_element; }

// Reads one element and, for containers, its children by recursion. depth counts the containers
// around node. Each failure leaves a message in error, and a failing child makes all its enclosing
// containers fail with that same message.
std::optional<PlistValue> readValue(const pugi::xml_node& node, int depth, std::string& error) {
    const std::string_view name = node.name();
    std::string text;
    if (name == "true" || name == "false") {
        // White space is let through, so <true> </true> is still a boolean.
        if (!textOf(node, text) || !trim(text).empty()) {
            error = "<" + std::string(name) + "/> with content";
            return std::nullopt;
        }
        return PlistValue(name == "true");
    }
    if (name == "string" || name == "integer" || name == "real") {
        if (!textOf(node, text)) {
            error = "<" + std::string(name) + "> holds elements";
            return std::nullopt;
        }
        // Text is kept untrimmed, since spaces belong to a string; the two number parsers trim for
        // themselves.
        if (name == "string") return PlistValue(std::move(text));
        if (name == "integer") {
            int64_t i = 0;
            if (!parseInt64(text, i)) {
                error = "bad integer \"" + text + "\"";
                return std::nullopt;
            }
            return PlistValue(i);
        }
        double d = 0.0;
        if (!parseFiniteDouble(text, d)) {
            error = "bad real \"" + text + "\"";
            return std::nullopt;
        }
        return PlistValue(d);
    }
    if (name == "array" || name == "dict") {
        // The outermost container has depth 0, so 64 nested containers are read and the 65th, at
        // depth 64, is refused.
        if (depth >= kMaxNesting) {
            error = "nesting deeper than " + std::to_string(kMaxNesting);
            return std::nullopt;
        }
        PlistValue::Array array;
        PlistValue::Dictionary dict;
        // The dictionary's state between children: set while a key waits for its value, empty when
        // the next element must be a <key>. It stays empty for arrays.
        std::optional<std::string> key;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                // A container holding nothing but white space has it as a text node, which must
                // count as empty rather than as an error.
                if (!trim(child.value()).empty()) {
                    error = "text inside <" + std::string(name) + ">";
                    return std::nullopt;
                }
                continue;
            }
            if (!isElement(child)) continue;
            if (name == "dict" && !key) {
                if (std::string_view(child.name()) != "key" || !textOf(child, text)) {
                    error = "<dict> entry without <key>";
                    return std::nullopt;
                }
                // emplace below would silently keep the first entry and drop the second, so a
                // repeated key is refused before its value is read.
                if (dict.count(text) != 0) {
                    error = "duplicate key \"" + text + "\"";
                    return std::nullopt;
                }
                key = text;
                continue;
            }
            // With a key waiting, whatever element comes next is taken as its value. Two <key>
            // elements in a row therefore fail here as the unknown element <key>.
            std::optional<PlistValue> element = readValue(child, depth + 1, error);
            if (!element) return std::nullopt;
            if (name == "array") {
                array.push_back(std::move(*element));
            } else {
                dict.emplace(std::move(*key), std::move(*element));
                // Moving the string out leaves the optional set, so without the reset the next
                // <key> would be read as a value.
                key.reset();
            }
        }
        // The children ran out while a key was still waiting.
        if (key) {
            error = "<key>" + *key + "</key> without a value";
            return std::nullopt;
        }
        if (name == "array") return PlistValue(std::move(array));
        return PlistValue(std::move(dict));
    }
    error = "unknown element <" + std::string(name) + ">";
    return std::nullopt;
}

}  // namespace

std::string writePlistXml(const PlistValue& value) {
    pugi::xml_document doc;
    // pugixml writes a default declaration when the document has none; this one also names the
    // encoding.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node plist = doc.append_child("plist");
    plist.append_attribute("version") = "1.0";
    writeValue(plist, value);
    std::ostringstream out;
    // A new stream takes the global locale, which the program may have changed; the classic one
    // keeps the output independent of it.
    out.imbue(std::locale::classic());
    doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

PlistParseResult readPlistXml(std::string_view xml) {
    PlistParseResult result;
    pugi::xml_document doc;
    // Whitespace-only text is kept where it is an element's only content: a string of spaces.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!parsed) {
        result.error = std::string("malformed XML at byte ") + std::to_string(parsed.offset) + ": " + parsed.description();
        return result;
    }
    const pugi::xml_node plist = doc.document_element();
    // Without a root element the handle is null and its name empty, so that case ends here too.
    if (std::string_view(plist.name()) != "plist") {
        result.error = "no <plist> element";
        return result;
    }
    pugi::xml_node only;
    for (pugi::xml_node child = plist.first_child(); child; child = child.next_sibling()) {
        // Reached for a <plist> with only white space inside; skipping it leads to the error after
        // the loop.
        if (child.type() == pugi::node_pcdata && trim(child.value()).empty()) continue;
        if (child.type() == pugi::node_comment) continue;
        // Refuses stray text as well as a second value: once only is set, another element makes
        // the document ambiguous.
        if (!isElement(child) || only) {
            result.error = "<plist> must hold exactly one value";
            return result;
        }
        only = child;
    }
    if (!only) {
        result.error = "<plist> must hold exactly one value";
        return result;
    }
    result.value = readValue(only, 0, result.error);
    // readValue sets a message on each failing path; this keeps the rule that a result without a
    // value has an error, should a path added later forget it.
    if (!result.value && result.error.empty()) result.error = "unreadable value";
    return result;
}

}  // namespace orvo
