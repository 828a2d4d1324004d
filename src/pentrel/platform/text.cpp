#include "pentrel/platform/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "pentrel/platform/errors.h"

namespace pentrel {

namespace {

constexpr int kGeneralDigits = 15;

// Exponents beyond this magnitude are out of every floating-point range;
// capping them keeps the arithmetic on them safe.
constexpr long kExponentCap = 1000000000;

[[noreturn]] void RaiseNotANumber(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid floating point value");
}

}  // namespace

std::string FloatToStr(long double value, char decimal_separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";

  // d.dddddddddddddde±x: the value correctly rounded to 15 significant
  // digits, with '.' whatever the process's locale (the C library's printf
  // would use the locale's separator).
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer - 1, value,
                                     std::chars_format::scientific, kGeneralDigits - 1);
  *written.ptr = '\0';
  const char* p = buffer;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::string digits;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  const int exponent = std::atoi(p + 1);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return "0";  // negative zero included

  std::string text = negative ? "-" : "";
  if (exponent < -4 || exponent >= kGeneralDigits) {
    text += digits[0];
    if (digits.size() > 1) {
      text += decimal_separator;
      text.append(digits, 1);
    }
    text += 'E';
    text += std::to_string(exponent);
  } else if (exponent < 0) {
    text += '0';
    text += decimal_separator;
    text.append(static_cast<std::size_t>(-exponent - 1), '0');
    text += digits;
  } else {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      text += digits;
      text.append(whole - digits.size(), '0');
    } else {
      text.append(digits, 0, whole);
      text += decimal_separator;
      text.append(digits, whole);
    }
  }
  return text;
}

double StrToFloat(const std::string& text, char decimal_separator) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto digit = [&](std::size_t at) { return at < n && text[at] >= '0' && text[at] <= '9'; };

  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // The significant digits without leading zeros, and the power of ten that
  // the last of them stands for.
  std::string mantissa;
  long scale = 0;
  bool any_digit = false;
  for (; digit(i); ++i) {
    any_digit = true;
    if (!mantissa.empty() || text[i] != '0') mantissa += text[i];
  }
  // The point is a decimal separator in every locale, so that a script
  // written with 0.005 runs anywhere; the locale's own separator is one too.
  if (i < n && (text[i] == '.' || text[i] == decimal_separator)) {
    for (++i; digit(i); ++i) {
      any_digit = true;
      if (!mantissa.empty() || text[i] != '0') mantissa += text[i];
      --scale;
      if (scale < -kExponentCap) scale = -kExponentCap;
    }
  }
  if (!any_digit) RaiseNotANumber(text);

  long exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negative_exponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    if (!digit(i)) RaiseNotANumber(text);
    for (; digit(i); ++i) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative_exponent) exponent = -exponent;
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) RaiseNotANumber(text);

  if (mantissa.empty()) return negative ? -0.0 : 0.0;
  const long power = exponent + scale;
  const std::string canonical = mantissa + "e" + std::to_string(power);
  double value = 0;
  const auto [end, error] =
      std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  if (error == std::errc::result_out_of_range) {
    // The number lies between 10^(magnitude-1) and 10^magnitude.
    const long magnitude = power + static_cast<long>(mantissa.size());
    if (magnitude > 0) throw EOverflow();
    value = 0.0;
  } else if (error != std::errc() || end != canonical.data() + canonical.size()) {
    RaiseNotANumber(text);
  }
  return negative ? -value : value;
}

std::string PercentText(std::uint64_t part, std::uint64_t whole, char decimal_separator) {
  const double percent =
      whole == 0 ? 0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
  int decimals = 1;
  for (double half_unit = 0.05; decimals < 12; ++decimals, half_unit /= 10) {
    if (!(part > 0 && percent < half_unit) && !(part < whole && percent >= 100 - half_unit)) break;
  }
  char text[48];
  const auto end =
      std::to_chars(text, text + sizeof text, percent, std::chars_format::fixed, decimals).ptr;
  std::string s(text, end);
  std::replace(s.begin(), s.end(), '.', decimal_separator);
  return s;
}

}  // namespace pentrel
