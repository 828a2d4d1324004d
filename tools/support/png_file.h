// Writing an RGB picture as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pentrel::tools {

// Writes `pixels` (`width` x `height`, row by row, each 0xAARRGGBB; alpha is
// dropped) as an 8-bit RGB PNG to `path`. The file is written beside the
// path under a hidden temporary name and renamed over it when complete, so
// that the path never holds a partial picture. Failures raise
// std::runtime_error with a text naming the cause.
void WritePng(const std::string& path, int width, int height,
              const std::vector<std::uint32_t>& pixels);

}  // namespace pentrel::tools
