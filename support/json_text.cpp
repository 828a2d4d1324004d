/*
 * Writes a JSON value as text by walking it recursively, leaving numbers, booleans and null to the
 * library's dump. Strings and object keys go through JsonString, which measures each character
 * with CharacterLength and escapes the bytes that form none, whereas the library's dump by default
 * throws on invalid UTF-8.
 */
#include "support/json_text.h"

#include <cstdint>
#include <cstdio>

namespace pentrel::tools {

namespace {

// The length of the UTF-8 character at `at`, or 0 when the bytes there are
// not one (a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate, a code point beyond U+10FFFF): the same bytes that
// Python's decoder refuses.
std::size_t CharacterLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    // Past the end this yields 0 instead of reading outside the string, so a sequence cut short
    // fails its continuation test.
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(at);
  const auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    const unsigned b = byte(i);
    return i < text.size() && b >= low && b <= high;
  };
  if (lead < 0x80) return 1;
  // The lead bytes C0 and C1 are left out because they could begin only overlong forms of ASCII
  // characters.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(at + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would
    // encode a surrogate (ED A0 80 is U+D800).
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(at + 1, low, high) && continuation(at + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After F0, a second byte below 90 would encode a code point under U+10000, which is overlong;
    // after F4, one above 8F would pass U+10FFFF.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(at + 1, low, high) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
  }
  return 0;
}

void AppendEscape(std::string& out, unsigned code) {
  // Room for the six characters of the escape and the terminating zero, so `code` must not exceed
  // four hex digits.
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", code);
  out += text;
}

void Append(std::string& out, const nlohmann::ordered_json& value, int indent, int depth) {
  const auto line_start = [&](int level) {
    // A negative indent writes no line breaks at all, while 0 still breaks lines but adds no
    // spaces. With indent 2, level 3 starts after 6 spaces.
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
  };
  if (value.is_string()) {
    out += JsonString(value.get_ref<const std::string&>());
  } else if (value.is_object()) {
    // An empty object stays "{}" on one line even when indenting; arrays do likewise below.
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ',';
      first = false;
      line_start(depth + 1);
      out += JsonString(key);
      out += indent < 0 ? ":" : ": ";
      Append(out, member, indent, depth + 1);
    }
    line_start(depth);
    out += '}';
  } else if (value.is_array()) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      line_start(depth + 1);
      Append(out, element, indent, depth + 1);
    }
    line_start(depth);
    out += ']';
  } else {
    out += value.dump();
  }
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = CharacterLength(text, i);
    const auto byte = static_cast<unsigned char>(text[i]);
    if (length == 0) {
      AppendEscape(out, 0xDC00u + byte);
      ++i;
      continue;
    }
    if (length == 1) {
      switch (byte) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (byte < 0x20) {
            AppendEscape(out, byte);
          } else {
            out += static_cast<char>(byte);
          }
      }
    } else {
      // Valid characters beyond ASCII are copied as they are, not escaped.
      out.append(text, i, length);
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string JsonText(const nlohmann::ordered_json& value, int indent) {
  std::string out;
  Append(out, value, indent, 0);
  return out;
}

}  // namespace pentrel::tools
