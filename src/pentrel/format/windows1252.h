// Titles and other header text: Windows-1252, the 8-bit character set of the
// platform the format comes from, to and from UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pentrel {

// The bytes read as Windows-1252, as UTF-8. Bytes 0x00 to 0x7F and 0xA0 to
// 0xFF are the code points of the same number; 0x80 to 0x9F are the
// characters Windows-1252 puts there (0x80 the euro sign, 0x93 and 0x94
// the double quotes, ...), and the five it leaves unassigned (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) the control characters of the same number, so that
// every byte comes back from Utf8ToWindows1252.
std::string Windows1252ToUtf8(std::string_view bytes);

// The UTF-8 text as Windows-1252 bytes. Raises Exception "'<c>' (U+XXXX)
// cannot be held in a title: the header holds Windows-1252 characters" for
// the first character the character set lacks, and "Title is not UTF-8
// text" for bytes that are not UTF-8.
std::string Utf8ToWindows1252(std::string_view text);

}  // namespace pentrel
