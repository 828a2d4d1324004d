#include "app/settings/inifile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"

namespace pentrel {

namespace {

// The file's lines without their terminators, how they were ended (the
// first line break found sets it: "\n", "\r\n" or a bare "\r") and whether
// the file began with a UTF-8 byte-order mark.
struct TLines {
  std::vector<std::string> lines;
  std::string terminator = "\n";
  bool byte_order_mark = false;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The largest settings file read: far more than any set of entries needs,
// little enough to hold in memory.
constexpr std::int64_t kMaxFileBytes = 1 << 20;

// Reads the whole file; raises the file error when it cannot be read, and
// refuses anything but a regular file of at most kMaxFileBytes (a link to a
// device such as /dev/zero would otherwise be read without end).
TLines LoadLines(const std::string& path) {
  TFile file(path, TFile::Mode::kRead);
  const std::int64_t size = file.RegularFileSize();
  if (size < 0) throw EInOutError(io_code::kAccessDenied, "not a regular file", path);
  if (size > kMaxFileBytes) throw EInOutError(io_code::kAccessDenied, "too large", path);
  std::string contents;
  char chunk[8192];
  // Bounded also when the file grows while it is read.
  for (std::int64_t at = 0; at <= kMaxFileBytes;) {
    const std::size_t got = file.ReadAt(at, chunk, sizeof chunk);
    contents.append(chunk, got);
    at += static_cast<std::int64_t>(got);
    if (got < sizeof chunk) break;
  }
  file.Close();
  if (static_cast<std::int64_t>(contents.size()) > kMaxFileBytes)
    throw EInOutError(io_code::kAccessDenied, "too large", path);

  TLines result;
  std::size_t start = 0;
  if (contents.starts_with(kByteOrderMark)) {
    result.byte_order_mark = true;
    start = kByteOrderMark.size();
  }
  bool terminator_seen = false;
  while (start < contents.size()) {
    std::size_t end = contents.find_first_of("\r\n", start);
    if (end == std::string::npos) end = contents.size();
    result.lines.push_back(contents.substr(start, end - start));
    std::size_t next = end + 1;
    if (end < contents.size() && contents[end] == '\r' && next < contents.size() &&
        contents[next] == '\n')
      ++next;
    if (end < contents.size() && !terminator_seen) {
      result.terminator = contents.substr(end, next - end);
      terminator_seen = true;
    }
    start = next;
  }
  return result;
}

// The file that writing `path` changes: a symbolic link is followed to its
// target (which need not exist yet), so that the link stays a link.
std::string WriteTarget(const std::string& path) {
  std::filesystem::path target = path;
  for (int depth = 0; depth < 40; ++depth) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) break;
    const auto link = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return target.string();
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
         });
}

// The name of a "[name]" line.
std::optional<std::string> SectionName(const std::string& line) {
  const std::string t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const auto close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// Where a section and one of its keys lie among the lines.
struct TPlace {
  std::optional<std::size_t> section;  // the "[name]" line
  std::optional<std::size_t> key;      // the "key=value" line
  std::size_t last_entry = 0;          // the section's last non-blank line
};

TPlace Find(const std::vector<std::string>& lines, const std::string& section,
            const std::string& key) {
  TPlace place;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto name = SectionName(lines[i])) {
      if (inside) break;  // the first section of that name counts
      inside = EqualNoCase(*name, section);
      if (inside) {
        place.section = i;
        place.last_entry = i;
      }
      continue;
    }
    if (!inside) continue;
    if (!Trim(lines[i]).empty()) place.last_entry = i;
    const auto eq = lines[i].find('=');
    if (eq != std::string::npos && EqualNoCase(Trim(lines[i].substr(0, eq)), key)) {
      place.key = i;
      break;
    }
  }
  return place;
}

// Cuts `value` to at most `limit` bytes without splitting a UTF-8 character.
std::string CutValue(std::string value, std::size_t limit) {
  if (value.size() <= limit) return value;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  value.resize(cut);
  return value;
}

// Writes `contents` to a new file beside `path` and renames it over `path`
// once it is on the disk.
void ReplaceFile(const std::string& path, const std::string& contents) {
  TFileReplacement replacement(path);
  TFile file(replacement.TemporaryPath(), TFile::Mode::kWrite);
  file.WriteAllAt(0, contents.data(), contents.size());
  file.Close();
  replacement.Commit(true);
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& default_value) const {
  TLines file;
  try {
    file = LoadLines(path_);
  } catch (const EInOutError&) {
    return default_value;
  }
  const TPlace place = Find(file.lines, section, key);
  if (!place.key) return default_value;
  const std::string& line = file.lines[*place.key];
  return CutValue(line.substr(line.find('=') + 1), kMaxValueLength);
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  WriteStrings(section, {{key, value}});
}

void TIniFile::WriteStrings(const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& entries) {
  // A file that exists but cannot be read is not replaced: its other
  // sections would be lost.
  TLines file;
  if (PathExists(path_)) file = LoadLines(path_);

  for (const auto& [key, value] : entries) {
    const std::string stored = value.substr(0, value.find_first_of("\r\n"));
    const TPlace place = Find(file.lines, section, key);
    if (place.key) {
      std::string& line = file.lines[*place.key];
      line = line.substr(0, line.find('=') + 1) + stored;
    } else if (place.section) {
      file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(place.last_entry + 1),
                        key + "=" + stored);
    } else {
      file.lines.push_back("[" + section + "]");
      file.lines.push_back(key + "=" + stored);
    }
  }

  std::string contents(file.byte_order_mark ? kByteOrderMark : "");
  for (const auto& line : file.lines) contents += line + file.terminator;
  // A link that names no file yet creates it; the file is then replaced
  // with the refusals of every writer (devices, FIFOs, files not writable).
  ReplaceFile(ReplacementTarget(WriteTarget(path_)), contents);
}

}  // namespace pentrel
