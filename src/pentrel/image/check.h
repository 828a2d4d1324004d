// The whole check of an attached image: whether its header is sound and its
// file holds every pixel the header promises. Attaching accepts any header
// the catalogues know, so that a damaged image can still be looked at; this
// check tells such an image from a sound one.
#pragma once

#include <string>
#include <vector>

#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"

namespace pentrel {

struct TImageCheck {
  // What makes the image unusable or its georeferencing meaningless, one
  // text each, such as "short by 2562 bytes (2000 of 4562)" or
  // "rows -5". Empty for a sound image.
  std::vector<std::string> problems;
  // What is worth knowing but harms nothing, such as "12 bytes after the
  // last pixel".
  std::vector<std::string> notes;

  bool Sound() const { return problems.empty(); }
};

// Checks the image attached to `image` (after SetFileName, whatever its
// Status): a header the catalogues refuse or a file too short for a header;
// a row or column count of 0 or less; a type-200 slope of 0; a latitude the
// projection reads (CenterLat, and the standard parallels of codes 4 and 8)
// beyond ±90°; fewer bytes than 512 + Rows × Columns. Bytes beyond the last
// pixel are a note. The file's size is taken now; its pixels are not read.
// Raises the file's EInOutError when it cannot be opened.
TImageCheck CheckImage(const TIdaImg& image);

// Why a damaged image is refused, the same text in every front end:
// "damaged: " and the problems, "; " between them ("damaged: rows 0;
// columns 0"). Empty for a sound image.
std::string DamageText(const TImageCheck& check);

// A damaged image refused: the DamageText, naming the file.
class EDamagedImage : public InvalidImageError {
 public:
  EDamagedImage(const std::string& text, const std::string& path) : InvalidImageError(text, path) {}
};

// Refuses an image that is to be read or converted whole when the check
// calls it damaged: raises EDamagedImage (and the file's EInOutError,
// naming it, when it cannot be opened).
void RequireSoundImage(const TIdaImg& image);

}  // namespace pentrel
