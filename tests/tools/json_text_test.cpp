// JSON strings that keep bytes which are not UTF-8: each such byte becomes
// \udcXX. The expected texts are what Python writes for the same bytes with
// json.dumps(b.decode("utf-8", "surrogateescape"), ensure_ascii=False),
// apart from the lone surrogates, which Python writes as \udcXX too.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/json_text.h"

namespace {

using pentrel::tools::JsonString;
using pentrel::tools::JsonText;

TEST(JsonText, StringsKeepEveryByte) {
  const struct {
    std::string bytes, json;
  } kCases[] = {
      {"plain/a.img", R"("plain/a.img")"},
      {"Sch\xc3\xb6n \xf0\x9f\x8c\x8d", "\"Sch\xc3\xb6n \xf0\x9f\x8c\x8d\""},  // 2- and 4-byte
      {"b\xff.img", R"("b\udcff.img")"},
      {"\xc0\xaf", R"("\udcc0\udcaf")"},                      // an overlong '/'
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},            // an encoded surrogate
      {"\xe2\x82", R"("\udce2\udc82")"},                      // cut short
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // beyond U+10FFFF
      {"q\"\\\n\t\x1b\x7f", "\"q\\\"\\\\\\n\\t\\u001b\x7f\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(JsonString(c.bytes), c.json) << c.json;
}

TEST(JsonText, LaysOutAsTheLibraryDoes) {
  const auto value = nlohmann::ordered_json::parse(
      R"({"file":"a","n":[1,2.5,null,true],"empty":{},"none":[],"o":{"x":-0.1}})");
  EXPECT_EQ(JsonText(value), value.dump());
  EXPECT_EQ(JsonText(value, 2), value.dump(2));
}

}  // namespace
