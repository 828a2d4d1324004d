/*
 * Converts header text in both directions around one table, kHigh, which covers bytes 0x80 to
 * 0x9F; other bytes equal their code points. Towards UTF-8 each byte has a result. The way back
 * decodes one character at a time, searches the table where needed and raises at the first
 * character it cannot place, so no partial text is returned.
 */
#include "pentrel/format/windows1252.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "pentrel/platform/errors.h"

namespace pentrel {

namespace {

// Code points of bytes 0x80 .. 0x9F; the unassigned ones keep their number.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Three bytes are enough, since the largest code point in kHigh is 0x2122. The euro sign, 0x20AC,
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next code point of UTF-8 `text` at `i`, advancing `i`; raises for
// bytes that are not UTF-8 (overlong forms and surrogates included).
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  // Unsigned, because a negative char would pass the test for a one-byte character.
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  const std::uint8_t lead = byte(i);
  int length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    throw Exception("Title is not UTF-8 text");
  }
  // Checked before the loop, so that a sequence cut short by the end of the text is not read past
  // it.
  if (i + length > text.size()) throw Exception("Title is not UTF-8 text");
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) throw Exception("Title is not UTF-8 text");
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by sequence length. C0 80 decodes to 0, below the 0x80 that two bytes must reach, and
  // is refused as overlong.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    throw Exception("Title is not UTF-8 text");
  i += static_cast<std::size_t>(length);
  return c;
}

}  // namespace

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    AppendUtf8(text, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t{b});
  }
  return text;
}

std::string Utf8ToWindows1252(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = NextCodePoint(text, i);
    // Code points 0x80 to 0x9F go on to the table: U+0081 is found there as itself, while U+0080
    // is not and raises.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      bytes += static_cast<char>(c);
      continue;
    }
    bool found = false;
    for (std::size_t k = 0; k < kHigh.size() && !found; ++k) {
      if (kHigh[k] == c) {
        bytes += static_cast<char>(0x80 + k);
        found = true;
      }
    }
    if (!found) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      throw Exception("'" + std::string(text.substr(start, i - start)) + "' (" + code +
                      ") cannot be held in a title: the header holds Windows-1252 characters");
    }
  }
  return bytes;
}

}  // namespace pentrel
