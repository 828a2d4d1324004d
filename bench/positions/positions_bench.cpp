// Positions of a block of pixels, per projection: the time a pixel takes in
// Georeference::GridToLonLat (the block at once, on one thread and on two),
// in PixelToLonLat pixel by pixel, and in PROJ's proj_trans_generic on the
// same pixel centres with the definition CoordinateSystemOf gives (the one
// idainfo --crs prints).
// Usage: positions_bench IMAGE... (the header of each IMAGE gives the
// projection and the grid; its whole pixel grid is the block). The rounds
// alternate between the four, so that the load of a shared machine falls
// on all alike; the median of the rounds is printed, with the quotients
// block / PROJ. The block's values on either count of threads are checked
// against the pixel-by-pixel ones before anything is timed.
#include <proj.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pentrel/format/header.h"
#include "pentrel/projection/coordinate_system.h"
#include "pentrel/projection/extent.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class Work>
double NanosecondsPerPixel(Work&& work, std::size_t pixels) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         static_cast<double>(pixels);
}

bool SameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

int Bench(const char* path, int rounds) {
  std::array<std::uint8_t, pentrel::kHeaderSize> block{};
  std::ifstream file(path, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(block.data()), block.size())) {
    std::fprintf(stderr, "%s: cannot read the header\n", path);
    return 1;
  }
  const pentrel::TIdaHeader header = pentrel::DecodeHeader(block);
  const auto system = pentrel::CoordinateSystemOf(header, pentrel::WktText::kWithout);
  if (!system) {
    std::fprintf(stderr, "%s: projection %d has no coordinate system\n", path, header.Projection);
    return 1;
  }
  const pentrel::Georeference georeference(header);
  pentrel::PixelGrid grid;
  grid.columns = header.Columns;
  grid.rows = header.Rows;
  const std::size_t pixels = static_cast<std::size_t>(grid.columns) * grid.rows;
  std::vector<double> lon(pixels), lat(pixels), lon1(pixels), lat1(pixels), lon2(pixels),
      lat2(pixels);

  const auto at_once = [&] { georeference.GridToLonLat(grid, true, lon.data(), lat.data()); };
  const auto on_two = [&] { georeference.GridToLonLat(grid, true, lon2.data(), lat2.data(), 2); };
  const auto one_by_one = [&] {
    std::size_t k = 0;
    for (int row = 0; row < grid.rows; ++row) {
      for (int column = 0; column < grid.columns; ++column, ++k) {
        const auto p = georeference.PixelToLonLat(column, row);
        lon1[k] = p ? p->longitude : NAN;
        lat1[k] = p ? p->latitude : NAN;
      }
    }
  };
  at_once();
  on_two();
  one_by_one();
  std::size_t placed = 0;
  for (std::size_t k = 0; k < pixels; ++k) {
    if (!SameValue(lon[k], lon1[k]) || !SameValue(lat[k], lat1[k]) ||
        !SameValue(lon2[k], lon1[k]) || !SameValue(lat2[k], lat1[k])) {
      std::fprintf(stderr,
                   "%s: pixel %zu differs: block %.17g %.17g, on two threads %.17g %.17g, one by "
                   "one %.17g %.17g\n",
                   path, k, lon[k], lat[k], lon2[k], lat2[k], lon1[k], lat1[k]);
      return 1;
    }
    placed += !std::isnan(lat[k]) && lat[k] != -9999.0;
  }

  // PROJ: the pixel centres in the system's coordinates, inverted in place.
  PJ_CONTEXT* context = proj_context_create();
  PJ* operation = proj_create(context, system->proj.c_str());
  if (!operation) {
    std::fprintf(stderr, "%s: PROJ refuses %s\n", path, system->proj.c_str());
    return 1;
  }
  std::vector<double> xs(pixels), ys(pixels);
  const auto with_proj = [&] {
    std::size_t k = 0;
    for (int row = 0; row < grid.rows; ++row) {
      for (int column = 0; column < grid.columns; ++column, ++k) {
        xs[k] = system->x_origin + column * system->x_step;
        ys[k] = system->y_origin - row * system->y_step;
      }
    }
    proj_trans_generic(operation, PJ_INV, xs.data(), sizeof(double), pixels, ys.data(),
                       sizeof(double), pixels, nullptr, 0, 0, nullptr, 0, 0);
  };

  std::vector<double> t_block, t_two, t_single, t_proj;
  for (int r = 0; r < rounds; ++r) {
    t_block.push_back(NanosecondsPerPixel(at_once, pixels));
    t_two.push_back(NanosecondsPerPixel(on_two, pixels));
    t_proj.push_back(NanosecondsPerPixel(with_proj, pixels));
    if (r < 3) t_single.push_back(NanosecondsPerPixel(one_by_one, pixels));
  }
  proj_destroy(operation);
  proj_context_destroy(context);
  const double b = Median(t_block), b2 = Median(t_two), p = Median(t_proj), s = Median(t_single);
  std::printf(
      "code %d  %4d x %-4d  %5.1f %% placed  block %8.1f ns/pixel  two threads %8.1f  "
      "PROJ %8.1f  block/PROJ %5.2f  two threads/PROJ %5.2f  one by one %8.1f  (%s)\n",
      header.Projection, grid.rows, grid.columns, 100.0 * placed / pixels, b, b2, p, b / p, b2 / p,
      s, system->proj.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* rounds_text = std::getenv("PENTREL_BENCH_POSITION_ROUNDS");
  const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 5;
  int status = 0;
  for (int i = 1; i < argc; ++i) status |= Bench(argv[i], rounds);
  return status;
}
