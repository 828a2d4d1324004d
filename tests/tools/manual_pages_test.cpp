// The manual pages agree with the programs: every long option that a
// program's help names is in its page, every one that the page's synopsis
// and options name is in the help, and each page names the other programs
// under SEE ALSO.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "processkit.h"

namespace {

struct Page {
  const char* name;
  const char* program;
  const char* page;
};

void PrintTo(const Page& p, std::ostream* os) { *os << p.name; }

std::set<std::string> LongOptions(const std::string& text) {
  std::set<std::string> options;
  const std::regex option("--[a-z][a-z0-9-]*[a-z0-9]");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it)
    options.insert(it->str());
  return options;
}

// The page as text: roff's escaped dashes as dashes.
std::string PageText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return std::regex_replace(text.str(), std::regex(R"(\\-)"), "-");
}

// The text of section `name` of the page, up to the next section.
std::string Section(const std::string& page, const std::string& name) {
  const auto start = page.find(".SH " + name + "\n");
  if (start == std::string::npos) return {};
  return page.substr(start, page.find("\n.SH ", start + 1) - start);
}

class ManualPage : public ::testing::TestWithParam<Page> {};

TEST_P(ManualPage, AgreesWithTheProgram) {
  const Page& p = GetParam();
  const auto help = testkit::RunProgram(p.program, {"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string page = PageText(p.page);
  ASSERT_FALSE(page.empty()) << p.page;
  const auto in_help = LongOptions(help.out);
  const auto in_page = LongOptions(page);
  for (const auto& option : in_help) EXPECT_TRUE(in_page.count(option)) << option;
  for (const auto& option : LongOptions(Section(page, "SYNOPSIS") + Section(page, "OPTIONS")))
    EXPECT_TRUE(in_help.count(option)) << option;
  const std::string see_also = Section(page, "SEE ALSO");
  for (const char* other : {"pentrel", "idainfo", "ida2tiff", "mkida", "tiff2ida"}) {
    if (std::string(other) != p.name) {
      EXPECT_NE(see_also.find(std::string(".BR ") + other + " (1)"), std::string::npos) << other;
    }
  }
}

// The pages of the programs this build has (tiff2ida needs libgeotiff).
std::vector<Page> BuiltPages() {
  std::vector<Page> pages{Page{"pentrel", PENTREL_PATH, SOURCE_DIR "/app/desktop/pentrel.1"},
                          Page{"idainfo", IDAINFO_PATH, SOURCE_DIR "/tools/idainfo/idainfo.1"},
                          Page{"ida2tiff", IDA2TIFF_PATH, SOURCE_DIR "/tools/ida2tiff/ida2tiff.1"},
                          Page{"mkida", MKIDA_PATH, SOURCE_DIR "/tools/mkida/mkida.1"}};
#ifdef TIFF2IDA_PATH
  pages.push_back(Page{"tiff2ida", TIFF2IDA_PATH, SOURCE_DIR "/tools/tiff2ida/tiff2ida.1"});
#endif
  return pages;
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPage, ::testing::ValuesIn(BuiltPages()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
