// The --output-dir folder of a many-files run: made, one level as mkdir
// makes it, just before the first file is written into it, so that a run
// that writes nothing (every input refused, a dry run, an interruption
// before the first output, or one during the first file) leaves no folder
// behind. A folder whose parent is
// missing is not made: each file's own check then names the folder that is
// missing.
#pragma once

#include <mutex>
#include <string>

namespace pentrel::tools {

class OutputFolder {
 public:
  explicit OutputFolder(const std::string& path);
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Whether the folder is still to be made (or to be found missing).
  bool Missing() const;

  // Makes the folder unless it exists. Returns the error text for the
  // files to be written into it when it cannot be made, else nothing.
  std::string Make();

  // What Make would do, for a dry run: whether it would make the folder,
  // and the error text it would give.
  std::string Check(bool& would_make) const;

 private:
  std::string Parent() const;
  // The text of the input/output error `code` that stops making the folder.
  std::string Refusal(int code) const;

  std::string path_;
  mutable std::mutex mutex_;
  bool made_ = false;
  std::string error_;
};

}  // namespace pentrel::tools
