// The engine: target pixel centres (and, for average and mode, corners)
// taken block by block to source pixel positions, the source read through
// a cache of tiles, each target value picked or combined from them.
#include "pentrel/resample/resample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/helper_thread.h"
#include "pentrel/projection/coordinate_system.h"
#include "pentrel/projection/extent.h"
#include "pentrel/projection/proj_transform.h"
#include "pentrel/resample/resampler.h"

namespace pentrel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The source is read in tiles of kTileRows x kTileColumns values, of which
// the cache keeps as many as kCacheBytes hold, the least recently used
// going first: a band of target rows across a 32767-wide source fits.
constexpr std::int64_t kTileRows = kSourceWindowRows;
constexpr std::int64_t kTileColumns = 256;
constexpr std::size_t kCacheBytes = std::size_t{16} << 20;
// The target is computed in blocks, each with one call of the projection
// and of PROJ for its positions.
constexpr std::int64_t kBlockRows = 32;
constexpr std::int64_t kBlockColumns = 256;
// Rows handed on at once by ResampleOntoImage and ResampleOntoGrid.
constexpr std::int64_t kBandRows = 32;

class SourceTiles {
 public:
  explicit SourceTiles(RasterSource& source)
      : source_(source),
        rows_(source.Grid().rows),
        columns_(source.Grid().columns),
        across_((columns_ + kTileColumns - 1) / kTileColumns),
        capacity_(std::max<std::size_t>(
            4, kCacheBytes / (sizeof(double) * kTileRows * kTileColumns))) {
    // The slots keep their places: `last_` points into them.
    tiles_.reserve(capacity_);
  }

  // The value of source pixel (row, column), which lies inside the grid.
  double At(std::int64_t row, std::int64_t column) {
    const std::int64_t key = (row / kTileRows) * across_ + column / kTileColumns;
    if (key != last_key_) Find(key, row / kTileRows, column / kTileColumns);
    return last_->values[static_cast<std::size_t>((row - last_->first_row) * last_->columns +
                                                  (column - last_->first_column))];
  }

 private:
  struct Tile {
    std::int64_t key = -1, first_row = 0, first_column = 0, columns = 0;
    std::uint64_t used = 0;
    std::vector<double> values;
  };

  void Find(std::int64_t key, std::int64_t tile_row, std::int64_t tile_column) {
    last_key_ = key;
    if (const auto found = index_.find(key); found != index_.end()) {
      last_ = &tiles_[found->second];
      last_->used = ++clock_;
      return;
    }
    std::size_t slot = tiles_.size();
    if (tiles_.size() < capacity_) {
      tiles_.emplace_back();
    } else {
      slot = static_cast<std::size_t>(
          std::min_element(tiles_.begin(), tiles_.end(),
                           [](const Tile& a, const Tile& b) { return a.used < b.used; }) -
          tiles_.begin());
      index_.erase(tiles_[slot].key);
    }
    Tile& t = tiles_[slot];
    t.key = key;
    t.first_row = tile_row * kTileRows;
    t.first_column = tile_column * kTileColumns;
    const std::int64_t rows = std::min(kTileRows, rows_ - t.first_row);
    t.columns = std::min(kTileColumns, columns_ - t.first_column);
    t.values.resize(static_cast<std::size_t>(rows * t.columns));
    t.used = ++clock_;
    last_key_ = -1;  // until the tile holds its values
    source_.ReadWindow(t.first_row, rows, t.first_column, t.columns, t.values);
    index_[key] = slot;
    last_key_ = key;
    last_ = &t;
  }

  RasterSource& source_;
  std::int64_t rows_, columns_, across_;
  std::size_t capacity_;
  std::vector<Tile> tiles_;
  std::unordered_map<std::int64_t, std::size_t> index_;
  std::uint64_t clock_ = 0;
  std::int64_t last_key_ = -1;
  Tile* last_ = nullptr;
};

// The header with its reference pixel one column and one row further:
// its positions c + 1, r + 1 are those of c, r of `h`, so that the corners
// half a pixel before the first column and row have positions too.
TIdaHeader ShiftedByOne(const TIdaHeader& h) {
  TIdaHeader shifted = h;
  shifted.RefColumn = Real48::FromValue(h.RefColumn.Value() + 1.0);
  shifted.RefRow = Real48::FromValue(h.RefRow.Value() + 1.0);
  return shifted;
}

std::string RequireProjDefinition(const TIdaHeader& h) {
  const auto definition = ProjDefinition(h);
  if (!definition)
    throw Exception("Projection code " + std::to_string(h.Projection) +
                    " has no map: nothing can be resampled onto or from it");
  return *definition;
}

}  // namespace

struct Resampler::Engine {
  Engine(RasterSource& s, Resampling m, int t)
      : source(s), grid(s.Grid()), method(m), tiles(s), threads(std::clamp(t, 1, 2)) {
    if (threads > 1) helper.emplace();
  }

  RasterSource& source;
  GridGeometry grid;  // the source's
  Resampling method;
  SourceTiles tiles;
  std::int64_t rows = 0, columns = 0;
  // An IDA image's grid as target: its projection, and the same with the
  // reference pixel shifted by one for the corners.
  std::optional<Georeference> image, image_shifted;
  // A north-up grid as target.
  GridGeometry target;
  std::optional<ProjTransform> transform;  // none between grids of one system
  // With two threads, the second takes the lower half of each block's
  // positions, through a PROJ transformation of its own.
  int threads;
  std::optional<ProjTransform> helper_transform;

  void SetTransform(const std::string& from, const std::string& to, bool from_geographic) {
    transform.emplace(from, to, from_geographic);
    if (threads > 1) helper_transform.emplace(from, to, from_geographic);
  }
  // The second thread, kept for the engine's life (starting one for every
  // block cost a good part of what the block's lower half saved); no task
  // of it runs once Positions returns.
  std::optional<HelperThread> helper;
  std::vector<double> px, py, cx, cy;
  std::vector<double> gathered;

  // Source pixel positions (column, row; centres at whole numbers) of the
  // target positions first_column + j, first_row + i (i < n_rows, j < n_columns).
  // Each position is computed on its own: the rows may be split between
  // threads without changing a bit.
  void Positions(double first_row, std::int64_t n_rows, double first_column,
                 std::int64_t n_columns, std::vector<double>& x, std::vector<double>& y) {
    const auto n = static_cast<std::size_t>(n_rows * n_columns);
    x.resize(n);
    y.resize(n);
    if (threads < 2 || n_rows < 2) {
      PositionRows(first_row, 0, n_rows, first_column, n_columns, x.data(), y.data(), transform);
      return;
    }
    const std::int64_t half = n_rows / 2;
    helper->Start([&, half] {
      PositionRows(first_row, half, n_rows - half, first_column, n_columns,
                   x.data() + half * n_columns, y.data() + half * n_columns, helper_transform);
    });
    try {
      PositionRows(first_row, 0, half, first_column, n_columns, x.data(), y.data(), transform);
    } catch (...) {
      try {
        helper->Wait();
      } catch (...) {
        // The first half's fault is the one told.
      }
      throw;
    }
    helper->Wait();
  }

  // Rows `skip` .. skip + n_rows − 1 of the positions above, into x and y.
  void PositionRows(double first_row, std::int64_t skip, std::int64_t n_rows,
                    double first_column, std::int64_t n_columns, double* x, double* y,
                    const std::optional<ProjTransform>& way) const {
    const auto n = static_cast<std::size_t>(n_rows * n_columns);
    if (image) {
      const bool before = first_row < 0 || first_column < 0;
      const double shift = before ? 1.0 : 0.0;
      const PixelGrid pixels{first_column + shift, 1, static_cast<int>(n_columns),
                             first_row + static_cast<double>(skip) + shift, 1,
                             static_cast<int>(n_rows)};
      (before ? *image_shifted : *image).GridToLonLat(pixels, false, x, y);
    } else {
      for (std::int64_t i = 0; i < n_rows; ++i) {
        const double yy =
            target.y_origin - (first_row + static_cast<double>(skip + i)) * target.y_step;
        double* xr = x + i * n_columns;
        double* yr = y + i * n_columns;
        for (std::int64_t j = 0; j < n_columns; ++j) {
          xr[j] = target.x_origin + (first_column + static_cast<double>(j)) * target.x_step;
          yr[j] = yy;
        }
      }
    }
    if (way) way->Transform(std::span<double>(x, n), std::span<double>(y, n));
    for (std::size_t k = 0; k < n; ++k) {
      x[k] = (x[k] - grid.x_origin) / grid.x_step;
      y[k] = (grid.y_origin - y[k]) / grid.y_step;
    }
  }

  bool Inside(double sx, double sy) const {
    // NaN compares false: a position without a place is outside.
    return sx >= -0.5 && sx < static_cast<double>(grid.columns) - 0.5 && sy >= -0.5 &&
           sy < static_cast<double>(grid.rows) - 0.5;
  }

  double Nearest(double sx, double sy) {
    return tiles.At(static_cast<std::int64_t>(std::floor(sy + 0.5)),
                    static_cast<std::int64_t>(std::floor(sx + 0.5)));
  }

  // Weighted from the four pixels around the position (the edge pixels
  // beyond the first and last centres), over those that are not missing.
  double Bilinear(double sx, double sy) {
    const double fx0 = std::floor(sx), fy0 = std::floor(sy);
    const double fx = sx - fx0, fy = sy - fy0;
    const auto x0 = static_cast<std::int64_t>(fx0), y0 = static_cast<std::int64_t>(fy0);
    const auto clamp_x = [&](std::int64_t c) { return std::clamp<std::int64_t>(c, 0, grid.columns - 1); };
    const auto clamp_y = [&](std::int64_t r) { return std::clamp<std::int64_t>(r, 0, grid.rows - 1); };
    const std::int64_t xs[2] = {clamp_x(x0), clamp_x(x0 + 1)};
    const std::int64_t ys[2] = {clamp_y(y0), clamp_y(y0 + 1)};
    const double wx[2] = {1 - fx, fx}, wy[2] = {1 - fy, fy};
    double sum = 0, weight = 0;
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        const double w = wy[a] * wx[b];
        if (w <= 0) continue;
        const double v = tiles.At(ys[a], xs[b]);
        if (std::isnan(v)) continue;
        sum += w * v;
        weight += w;
      }
    }
    return weight > 0 ? sum / weight : kNaN;
  }

  // The source pixels whose centres lie in the box of the target pixel's
  // corners: their mean, or their most frequent value (the lowest of
  // equally frequent ones); missing ones left out. Where the box holds no
  // centre (the target is finer than the source) or a corner has no
  // position, the pixel that holds the centre.
  double Footprint(double sx, double sy, const double* corner_x, const double* corner_y) {
    double min_x = corner_x[0], max_x = corner_x[0], min_y = corner_y[0], max_y = corner_y[0];
    for (int k = 1; k < 4; ++k) {
      min_x = std::min(min_x, corner_x[k]);
      max_x = std::max(max_x, corner_x[k]);
      min_y = std::min(min_y, corner_y[k]);
      max_y = std::max(max_y, corner_y[k]);
    }
    bool known = true;
    for (int k = 0; k < 4; ++k) known = known && !std::isnan(corner_x[k]) && !std::isnan(corner_y[k]);
    if (!known) return Nearest(sx, sy);
    const auto c0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(min_x)));
    const auto c1 = std::min<std::int64_t>(grid.columns, static_cast<std::int64_t>(std::ceil(max_x)));
    const auto r0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(min_y)));
    const auto r1 = std::min<std::int64_t>(grid.rows, static_cast<std::int64_t>(std::ceil(max_y)));
    if (c0 >= c1 || r0 >= r1) return Nearest(sx, sy);
    gathered.clear();
    for (std::int64_t r = r0; r < r1; ++r) {
      for (std::int64_t c = c0; c < c1; ++c) {
        const double v = tiles.At(r, c);
        if (!std::isnan(v)) gathered.push_back(v);
      }
    }
    if (gathered.empty()) return kNaN;
    if (method == Resampling::kAverage) {
      double sum = 0;
      for (const double v : gathered) sum += v;
      return sum / static_cast<double>(gathered.size());
    }
    std::sort(gathered.begin(), gathered.end());
    double best = gathered[0];
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < gathered.size();) {
      std::size_t j = i;
      while (j < gathered.size() && gathered[j] == gathered[i]) ++j;
      if (j - i > best_count) {
        best_count = j - i;
        best = gathered[i];
      }
      i = j;
    }
    return best;
  }

  void Block(std::int64_t r0, std::int64_t n_rows, std::int64_t c0, std::int64_t n_columns,
             double* out, std::int64_t out_stride) {
    Positions(static_cast<double>(r0), n_rows, static_cast<double>(c0), n_columns, px, py);
    const bool footprint = method == Resampling::kAverage || method == Resampling::kMode;
    if (footprint)
      Positions(static_cast<double>(r0) - 0.5, n_rows + 1, static_cast<double>(c0) - 0.5,
                n_columns + 1, cx, cy);
    const std::int64_t corner_stride = n_columns + 1;
    for (std::int64_t i = 0; i < n_rows; ++i) {
      double* row = out + i * out_stride;
      for (std::int64_t j = 0; j < n_columns; ++j) {
        const std::size_t k = static_cast<std::size_t>(i * n_columns + j);
        const double sx = px[k], sy = py[k];
        if (!Inside(sx, sy)) {
          row[j] = kNaN;
          continue;
        }
        switch (method) {
          case Resampling::kNearest: row[j] = Nearest(sx, sy); break;
          case Resampling::kBilinear: row[j] = Bilinear(sx, sy); break;
          case Resampling::kAverage:
          case Resampling::kMode: {
            const std::size_t a = static_cast<std::size_t>(i * corner_stride + j);
            const std::size_t b = a + static_cast<std::size_t>(corner_stride);
            const double xs[4] = {cx[a], cx[a + 1], cx[b], cx[b + 1]};
            const double ys[4] = {cy[a], cy[a + 1], cy[b], cy[b + 1]};
            row[j] = Footprint(sx, sy, xs, ys);
            break;
          }
        }
      }
    }
  }
};

namespace {

void RequireGrid(const GridGeometry& g, const char* what) {
  if (!(g.x_step > 0) || !(g.y_step > 0) || g.columns <= 0 || g.rows <= 0)
    throw Exception(std::string("The ") + what +
                    " grid needs steps above 0 and at least one row and one column");
}

}  // namespace

Resampler::Resampler(RasterSource& source, const TIdaHeader& target, Resampling method,
                     int threads)
    : engine_(std::make_unique<Engine>(source, method, threads)) {
  RequireGrid(source.Grid(), "source's");
  const std::string definition = RequireProjDefinition(target);
  engine_->rows = target.Rows;
  engine_->columns = target.Columns;
  engine_->image.emplace(target);
  engine_->image_shifted.emplace(ShiftedByOne(target));
  engine_->SetTransform(definition, source.Grid().crs, true);
}

Resampler::Resampler(RasterSource& source, const GridGeometry& target, Resampling method,
                     int threads)
    : engine_(std::make_unique<Engine>(source, method, threads)) {
  RequireGrid(source.Grid(), "source's");
  RequireGrid(target, "target");
  engine_->rows = target.rows;
  engine_->columns = target.columns;
  engine_->target = target;
  if (target.crs != source.Grid().crs) engine_->SetTransform(target.crs, source.Grid().crs, false);
}

Resampler::~Resampler() = default;

std::int64_t Resampler::Rows() const { return engine_->rows; }
std::int64_t Resampler::Columns() const { return engine_->columns; }

void Resampler::Read(std::int64_t first_row, std::int64_t rows, std::int64_t first_column,
                     std::int64_t columns, std::span<double> out) {
  for (std::int64_t r = 0; r < rows; r += kBlockRows) {
    const std::int64_t n_rows = std::min(kBlockRows, rows - r);
    for (std::int64_t c = 0; c < columns; c += kBlockColumns) {
      const std::int64_t n_columns = std::min(kBlockColumns, columns - c);
      engine_->Block(first_row + r, n_rows, first_column + c, n_columns,
                     out.data() + r * columns + c, columns);
    }
  }
}

namespace {

void HandOnRows(Resampler& resampler, const ResampledRow& row) {
  const std::int64_t columns = resampler.Columns();
  std::vector<double> band(static_cast<std::size_t>(std::min(kBandRows, resampler.Rows()) * columns));
  for (std::int64_t r = 0; r < resampler.Rows(); r += kBandRows) {
    const std::int64_t n = std::min(kBandRows, resampler.Rows() - r);
    resampler.Read(r, n, 0, columns, std::span<double>(band).first(static_cast<std::size_t>(n * columns)));
    for (std::int64_t i = 0; i < n; ++i)
      row(r + i, std::span<const double>(band).subspan(static_cast<std::size_t>(i * columns),
                                                        static_cast<std::size_t>(columns)));
  }
}

}  // namespace

void ResampleOntoImage(RasterSource& source, const TIdaHeader& target, Resampling method,
                       const ResampledRow& row, int threads) {
  Resampler resampler(source, target, method, threads);
  HandOnRows(resampler, row);
}

void ResampleOntoGrid(RasterSource& source, const GridGeometry& target, Resampling method,
                      const ResampledRow& row, int threads) {
  Resampler resampler(source, target, method, threads);
  HandOnRows(resampler, row);
}

GridGeometry GridCoveringImage(const TIdaHeader& h, const std::string& crs) {
  const std::string definition = RequireProjDefinition(h);
  if (h.Rows <= 0 || h.Columns <= 0) throw Exception("An image without pixels covers nothing");
  // The centres of a lattice of at most 513 x 513 pixels, the first and
  // the last column and row among them.
  const auto lattice = [](int count) { return std::min(count, 513); };
  const int span_columns = std::max(h.Columns - 1, 1), span_rows = std::max(h.Rows - 1, 1);
  const int nc = lattice(span_columns + 1), nr = lattice(span_rows + 1);
  const PixelGrid pixels{0, static_cast<double>(span_columns) / (nc - 1), nc,
                         0, static_cast<double>(span_rows) / (nr - 1),    nr};
  std::vector<double> x(static_cast<std::size_t>(nc) * nr), y(x.size());
  Georeference(h).GridToLonLat(pixels, false, x.data(), y.data());
  if (crs == "EPSG:3857") {
    constexpr double kMercatorLimit = 85.0511287798066;
    for (double& latitude : y) latitude = std::clamp(latitude, -kMercatorLimit, kMercatorLimit);
  }
  ProjTransform(definition, crs, true).Transform(x, y);
  double min_x = HUGE_VAL, max_x = -HUGE_VAL, min_y = HUGE_VAL, max_y = -HUGE_VAL;
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (std::isnan(x[k])) continue;
    min_x = std::min(min_x, x[k]);
    max_x = std::max(max_x, x[k]);
    min_y = std::min(min_y, y[k]);
    max_y = std::max(max_y, y[k]);
  }
  if (min_x > max_x) throw Exception("No pixel of the image has a position in " + crs);
  GridGeometry g;
  g.crs = crs;
  g.columns = h.Columns;
  g.rows = h.Rows;
  g.x_step = (max_x - min_x) / span_columns;
  g.y_step = (max_y - min_y) / span_rows;
  // A box without width or height (one column, a single pixel with a
  // position) takes the other direction's step.
  if (!(g.x_step > 0)) g.x_step = g.y_step;
  if (!(g.y_step > 0)) g.y_step = g.x_step;
  if (!(g.x_step > 0)) throw Exception("The image's positions in " + crs + " cover no area");
  g.x_origin = min_x;
  g.y_origin = max_y;
  return g;
}

}  // namespace pentrel
