/*
 * Gives tests scratch folders, whole-file reads and writes, and image files built from a
 * TestImage. An image goes from HeaderBytes, which lays the fields into 512 bytes, through
 * WriteImage, which appends the raster, to WriteBytes. Sizes are not compared on the way, so a
 * header may claim more or fewer pixels than follow. Failures to read or write a file are thrown,
 * while cleaning up a folder ignores errors.
 */
#include "testkit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <iterator>
#include <stdexcept>

namespace testkit {

TempDir::TempDir() {
  // A new folder of a random name, made by this call alone.
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  // The bounds are inclusive and sizeof counts the closing NUL: 37 - 2 = 35 is the index of the
  // last character, '9'.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "pentrel-test-";
    for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
    const auto path = std::filesystem::temp_directory_path() / name;
    // Returns false when the folder already exists, so a name in use leads to another attempt;
    // other failures throw.
    if (std::filesystem::create_directory(path)) {
      path_ = path;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
  // The error_code overloads keep these calls from throwing filesystem errors out of a destructor.
  std::error_code ec;
  // Give back write permission that a test took away, so that all goes.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Done before the iterator moves on, so a locked folder is open again by the time increment
    // enters it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, since writing to an unopened stream leaves it in a failed state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::array<std::uint8_t, 6> R48(long double value) {
  return pentrel::Real48::FromValue(value).GetBytes();
}

std::vector<std::uint8_t> HeaderBytes(const TestImage& s) {
  // The filler goes in first, so bytes that no put below touches keep it.
  std::vector<std::uint8_t> h(512, s.filler);
  auto put8 = [&](int at, int v) {
    h[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v);
  };
  // Low byte first, cut to 16 bits: 300 is stored as 2C 01 and -5 as FB FF.
  auto put16 = [&](int at, int v) {
    put8(at, v & 0xFF);
    put8(at + 1, (v >> 8) & 0xFF);
  };
  auto put48 = [&](int at, long double v) {
    const auto b = R48(v);
    std::memcpy(h.data() + at, b.data(), 6);
  };
  put8(22, s.image_type);
  put8(23, s.projection);
  put16(30, s.rows);
  put16(32, s.columns);
  std::string title = s.title;
  // Pads a short title with spaces and cuts a long one, so exactly 80 bytes can be copied.
  title.resize(80, ' ');
  std::memcpy(h.data() + 38, title.data(), 80);
  put48(120, s.center_lat);
  put48(126, s.center_lon);
  put48(132, s.ref_column);
  put48(138, s.ref_row);
  put48(144, s.cell_width);
  put48(150, s.cell_height);
  put48(156, s.parallel1);
  put48(162, s.parallel2);
  put8(168, s.min_value);
  put8(169, s.max_value);
  put8(170, s.missing_value);
  put48(171, s.slope);
  put48(177, s.intercept);
  put8(183, s.decimals);
  return h;
}

std::string WriteImage(const std::string& path, const TestImage& fixture) {
  auto bytes = HeaderBytes(fixture);
  // The raster starts at byte 512 with no padding; 10 pixel bytes give a file of 522 bytes
  // whatever the rows and columns say.
  bytes.insert(bytes.end(), fixture.pixels.begin(), fixture.pixels.end());
  WriteBytes(path, bytes);
  return path;
}

std::string WriteUniformType10(const std::string& path, int rows, int columns,
                               std::size_t pixel_bytes, std::uint8_t value) {
  TestImage fixture;
  fixture.image_type = 10;
  fixture.rows = rows;
  fixture.columns = columns;
  fixture.pixels.assign(pixel_bytes, value);
  return WriteImage(path, fixture);
}

bool PermissionsApply() {
  // A probe: a file without read permission that this process can still read
  // means permissions are not enforced for it.
  TempDir dir;
  const std::string probe = dir.file("probe");
  WriteBytes(probe, {1});
  // The probe needs no cleanup here, as the destructor of dir restores the owner's permissions
  // before deleting.
  std::filesystem::permissions(probe, std::filesystem::perms::none);
  std::FILE* file = std::fopen(probe.c_str(), "rb");
  const bool readable = file != nullptr;
  if (file != nullptr) std::fclose(file);
  return !readable;
}

}  // namespace testkit
