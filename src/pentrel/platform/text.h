// Number texts as a person reads and types them: the general 15-digit
// float-to-text format with the decimal separator of the user's regional
// settings (the LC_NUMERIC locale of the environment; the user's regional
// settings on Windows), and the
// text-to-number conversion, which takes that separator and the point.
#pragma once

#include <cstdint>
#include <string>

namespace pentrel {

// The decimal separator of the environment's LC_NUMERIC locale; '.' when the
// locale cannot be loaded or its separator is not a single byte. The
// process's global locale is left as it is.
char DecimalSeparator();

// The general format with 15 significant digits: the value rounded to 15
// digits, trailing zeros dropped; plain notation when the rounded value is 0
// or its magnitude lies in [0.0001, 1e15), otherwise scientific notation such
// as 3.0517578125E-5 or 1.12589990684262E15. Not-a-number and infinities
// give "NAN", "INF" and "-INF".
std::string FloatToStr(long double value, char decimal_separator = DecimalSeparator());

// The number in `text`: blanks, an optional sign, digits with at most one
// decimal separator, '.' or `decimal_separator` (at least one digit in all),
// an optional exponent
// (E or e, an optional sign, digits), blanks. Anything else raises
// EConvertError "'<text>' is not a valid floating point value". A number
// beyond the double range raises EOverflow ("Floating point overflow"), as
// the conversion to a double of the extended result does; a number too
// small for a double gives 0 with its sign.
double StrToFloat(const std::string& text, char decimal_separator = DecimalSeparator());

// `part` as a percentage of `whole` with one decimal, "89.8"; with as many
// more as it takes where one would show a part that is neither none nor all
// of `whole` as 0 or 100 ("0.00003", "99.99997"). 0 when `whole` is 0.
std::string PercentText(std::uint64_t part, std::uint64_t whole, char decimal_separator = '.');

}  // namespace pentrel
