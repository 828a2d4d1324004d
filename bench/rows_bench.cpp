// Reading and writing one 10000-column row of an open image.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pentrel/format/header.h"
#include "pentrel/image/idaimg.h"

namespace {

// Times ReadRow, WriteRow and TransferRow, one row per iteration, on images already open, so
// creating and opening files stays outside the timed loops. The benchmarks share one input file,
// which MakeImage writes to the temporary folder. The two that write also build a TPair, whose
// blank output is removed again afterwards. The row index wraps from 63 to 0, so any number of
// iterations stays within the 64 rows.
constexpr int kColumns = 10000;
constexpr int kRows = 64;

// A type-12 image (slope 0.008, intercept -1.006) with a varied raster.
std::string MakeImage() {
  // The static initialiser runs once per process, so later calls only return the path of the file
  // already written.
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / "pentrel-bench-rows.ida").string();
    pentrel::TIdaHeader header;
    header.ImageType = 12;
    header.Rows = kRows;
    header.Columns = kColumns;
    const auto block = pentrel::EncodeHeaderBlock(header);
    std::vector<unsigned char> bytes(block.begin(), block.end());
    bytes.resize(block.size() + static_cast<std::size_t>(kRows) * kColumns);
    // As 7 is odd, 256 consecutive bytes take every value from 0 to 255 once before the pattern
    // repeats.
    for (std::size_t i = block.size(); i < bytes.size(); ++i)
      bytes[i] = static_cast<unsigned char>((i * 7) % 256);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before its path is handed out.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  return path;
}

void BM_ReadRow(benchmark::State& state) {
  pentrel::TIdaImg img;
  img.SetFileName(MakeImage());
  img.Open();
  std::vector<double> row(10001);
  int r = 0;
  for (auto _ : state) {
    img.ReadRow(row, r);
    r = (r + 1) % kRows;
    benchmark::DoNotOptimize(row.data());
  }
  img.Close();
  state.SetBytesProcessed(state.iterations() * kColumns);
}
BENCHMARK(BM_ReadRow);

// An input image and a blank copy of it with a new scaling, both open.
class TPair {
 public:
  TPair()
      : out_((std::filesystem::temp_directory_path() / "pentrel-bench-rows-out.ida").string()) {
    in.SetFileName(MakeImage());
    in.CreateBlankCopy(out_, false);
    img.SetFileName(out_);
    img.SetSlope(0.004);
    img.SetIntercept(-0.5);
    in.Open();
    img.Open();
  }
  ~TPair() {
    img.Close();
    in.Close();
    std::filesystem::remove(out_);
  }

 private:
  std::string out_;

 public:
  pentrel::TIdaImg in, img;
};

void BM_WriteRow(benchmark::State& state) {
  TPair pair;
  std::vector<double> row(10001);
  // Filled once before timing, so that the loop measures writing alone.
  pair.in.ReadRow(row, 3);
  int r = 0;
  for (auto _ : state) {
    pair.img.WriteRow(row, r);
    r = (r + 1) % kRows;
  }
  state.SetBytesProcessed(state.iterations() * kColumns);
}
BENCHMARK(BM_WriteRow);

// The conversion's way: a row from one open image into another.
void BM_TransferRow(benchmark::State& state) {
  TPair pair;
  std::vector<double> row(10001);
  int r = 0;
  for (auto _ : state) {
    pair.img.TransferRow(pair.in, row, r);
    r = (r + 1) % kRows;
  }
  state.SetBytesProcessed(state.iterations() * kColumns);
}
BENCHMARK(BM_TransferRow);

}  // namespace
