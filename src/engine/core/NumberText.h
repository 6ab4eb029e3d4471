// Locale-independent number text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvo {

// A float in "%g" form with the given significant digits, independent of LC_NUMERIC.
std::string formatGeneral(float x, int precision = 6);
// A float in "%.Nf" form, independent of LC_NUMERIC; writes into buf (terminated), returns its length.
int formatFixed(char* buf, size_t size, double x, int decimals);
// A decimal integer, "%d".
int formatInt(char* buf, size_t size, int64_t v);

// Parses the whole text as a decimal float ("0.75", "1e-05", "-3"); false on anything else,
// on non-finite values ("nan", "inf") and on out-of-range values ("1e999").
bool parseFloat(std::string_view text, float& out) noexcept;
// Parses the whole text as a decimal integer within int32; false otherwise.
bool parseInt(std::string_view text, int32_t& out) noexcept;

}  // namespace orvo
