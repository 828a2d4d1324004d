// Header text as Windows-1252: bytes to UTF-8 and back, and the characters
// the set cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "pentrel/format/windows1252.h"
#include "pentrel/platform/errors.h"

namespace {

using pentrel::Utf8ToWindows1252;
using pentrel::Windows1252ToUtf8;

TEST(Windows1252, CharactersOfTheSetByHand) {
  // From the published code chart: 0xE9 é, 0x80 €, 0x93 “, 0x9F Ÿ, 0xA0 no-break space.
  const struct {
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {"Temp\xe9rature", "Temp\xc3\xa9rature"},
      {"\x80", "\xe2\x82\xac"},
      {"\x93ok\x94", "\xe2\x80\x9cok\xe2\x80\x9d"},
      {"\x9f", "\xc5\xb8"},
      {"\xa0\xff", "\xc2\xa0\xc3\xbf"},
      {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},
      {"plain ASCII", "plain ASCII"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Windows1252ToUtf8(c.bytes), c.utf8) << c.bytes;
    EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.bytes) << c.bytes;
  }
}

TEST(Windows1252, EveryByteComesBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all);
}

TEST(Windows1252, CharactersItCannotHoldAreNamed) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"Temp \xe2\x84\x83",
       "'\xe2\x84\x83' (U+2103) cannot be held in a title: the header holds "
       "Windows-1252 characters"},  // ℃
      {"\xf0\x9f\x8c\x8d",
       "'\xf0\x9f\x8c\x8d' (U+1F30D) cannot be held in a title: the header "
       "holds Windows-1252 characters"},
      {"caf\xe9", "Title is not UTF-8 text"},       // Latin-1 bytes, not UTF-8
      {"\xc0\xa9", "Title is not UTF-8 text"},      // an overlong form
      {"\xed\xa0\x80", "Title is not UTF-8 text"},  // a surrogate
      {"\xe2\x82", "Title is not UTF-8 text"},      // cut short
  };
  for (const auto& c : cases) {
    try {
      Utf8ToWindows1252(c.text);
      ADD_FAILURE() << c.text << " passed";
    } catch (const pentrel::Exception& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

}  // namespace
