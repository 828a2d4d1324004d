// The analysis on large images: the histogram of a 10000 x 10000 image and
// the quick-look of 10000 x 10000 and 32767 x 32767 images. scripts/bench.sh
// makes the images with mkida and names them in PENTREL_BENCH_IMAGE_10K and
// PENTREL_BENCH_IMAGE_32K; without them these benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "pentrel/analysis/analysis.h"

namespace {

constexpr int kQuickLookSide = 2048;

const char* const kImages[] = {"PENTREL_BENCH_IMAGE_10K", "PENTREL_BENCH_IMAGE_32K"};

// Runs `work` on the image named by environment variable `variable`.
template <class Work>
void OnImage(benchmark::State& state, const char* variable, Work work) {
  const char* path = std::getenv(variable);
  if (path == nullptr) {
    state.SkipWithError(
        (std::string(variable) + " names no image (scripts/bench.sh makes them)").c_str());
    return;
  }
  pentrel::TIdaImg img;
  img.SetFileName(path);
  std::int64_t bytes = 0;
  for (auto _ : state) bytes += work(img);
  state.SetBytesProcessed(bytes);
}

void BM_ReadHistogram(benchmark::State& state) {
  OnImage(state, kImages[0], [](pentrel::TIdaImg& img) {
    const auto histogram = pentrel::ReadHistogram(img);
    benchmark::DoNotOptimize(histogram.data());
    return std::int64_t{img.Current().Rows} * img.Current().Columns;
  });
}
BENCHMARK(BM_ReadHistogram)->Unit(benchmark::kMillisecond)->UseRealTime();

// The quick-look as the window builds it: the reduced read and its colours.
void BM_QuickLook(benchmark::State& state) {
  OnImage(state, kImages[state.range(0)], [](pentrel::TIdaImg& img) {
    const auto look = pentrel::ReadQuickLook(img, kQuickLookSide);
    const auto colours = pentrel::QuickLookColours(look, img.Current(), nullptr);
    benchmark::DoNotOptimize(colours.data());
    return static_cast<std::int64_t>(look.raw.size());
  });
}
BENCHMARK(BM_QuickLook)
    ->ArgName("image")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
