// A small initialisation file: "[section]" lines, each followed by
// "key=value" lines. Section and key names are compared without regard to
// letter case; the first of two equal names counts. A value is the text after
// the first '=' exactly as it stands, read back up to 2047 bytes (never
// splitting a UTF-8 character). Lines that are neither are kept as they are.
// Lines may end in "\n", "\r\n" or a bare "\r"; a written file keeps the
// line ends and the UTF-8 byte-order mark it had, and a path that is a
// symbolic link is written through to the link's target.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pentrel {

class TIniFile {
 public:
  // The longest value that ReadString gives back, in bytes.
  static constexpr std::size_t kMaxValueLength = 2047;

  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }

  // The value of `key` in `section`; `default_value` when the file, the
  // section or the key is missing or the file cannot be read.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;

  // Sets `key` in `section` to `value`, creating the file, the section and
  // the key as needed; every other line stays as it was. A value ends at its
  // first line break, since a line holds one value. The new contents go to a
  // temporary file in the same folder that then replaces the old file, so a
  // failed write leaves the old file whole. Failures raise EInOutError.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Sets several keys of one section with one replacement of the file: all
  // of them are stored, or none.
  void WriteStrings(const std::string& section,
                    const std::vector<std::pair<std::string, std::string>>& entries);

 private:
  std::string path_;
};

}  // namespace pentrel
