/*
 * Turns a path into a comparable key by resolving links and dot parts, or by lexical cleaning
 * alone when resolving fails.
 */
#include "support/output_conflicts.h"

#include <filesystem>
#include <system_error>

namespace pentrel::tools {

std::string FileIdentity(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? fs::absolute(path, ec).lexically_normal().string() : canonical.string();
}

}  // namespace pentrel::tools
