// idainfo --check over several files: whether they lie on one grid (the
// projection, its parameters, the size and the cell size) and share one
// scaling, so that they can be stacked as a series and a raw byte means one
// value in all of them. The files that differ are named with the fields in
// which they differ from the grid or scaling of most files.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "pentrel/format/header.h"

namespace pentrel::tools {

class SeriesCheck {
 public:
  // A file whose header attached, with its current values.
  void Add(const std::string& file, const TIdaHeader& current);

  // Whether there is a series to speak of: two files or more.
  bool Applies() const { return files_.size() > 1; }

  // "Grid:" and "Scaling:" lines, each followed by a line for each file
  // that differs.
  void PrintText() const;

  // {"files", "shared", "common", "differing"} for the grid and for the
  // scaling.
  nlohmann::ordered_json GridJson() const;
  nlohmann::ordered_json ScalingJson() const;

 private:
  struct Member {
    std::string file;
    TIdaHeader header;
  };
  // The index of the header that most files share under `same` (the
  // earliest of equals).
  template <class Same>
  std::size_t Reference(Same&& same) const;

  std::vector<Member> files_;
};

}  // namespace pentrel::tools
