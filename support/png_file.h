// Writing an RGB picture as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pentrel::tools {

// Writes `pixels` (`width` x `height`, row by row, each 0xAARRGGBB; alpha is
// dropped) as an 8-bit RGB PNG to `path`, through the core's file
// replacement (ReplaceFileWith): the path never holds a partial picture,
// FIFOs and devices are refused, a symbolic link is written through and a
// replaced file keeps its permission bits. Refusals and failures of the
// replacement, and a write of the picture that fails (a full disk, a device
// error), raise EInOutErrors naming `path`; other failures of the picture
// std::runtime_error with the cause's text.
void WritePng(const std::string& path, int width, int height,
              const std::vector<std::uint32_t>& pixels);

}  // namespace pentrel::tools
