#include "pentrel/format/header.h"

#include <algorithm>
#include <cstring>

namespace pentrel {

namespace {

std::int16_t ReadInt16(std::span<const std::uint8_t, kHeaderSize> b, int at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)));
}

Real48 ReadReal48(std::span<const std::uint8_t, kHeaderSize> b, int at) {
  Real48::Bytes bytes;
  std::copy_n(b.begin() + at, 6, bytes.begin());
  return Real48::FromBytes(bytes);
}

constexpr std::array<int, 17> kImageTypes = {0,   1,   6,   10,  11,  12,  13, 100, 101,
                                             106, 110, 111, 112, 113, 200, 14, 114};
constexpr std::array<int, 9> kProjections = {0, 2, 3, 4, 5, 6, 7, 8, 9};

constexpr std::array<THeaderField, 19> kFields = {{
    {2, 22, 1},    {3, 23, 1},    {5, 30, 2},    {6, 32, 2},    {8, 38, 80},
    {10, 120, 6},  {11, 126, 6},  {12, 132, 6},  {13, 138, 6},  {14, 144, 6},
    {15, 150, 6},  {16, 156, 6},  {17, 162, 6},  {18, 168, 1},  {19, 169, 1},
    {20, 170, 1},  {21, 171, 6},  {22, 177, 6},  {23, 183, 1},
}};

struct TTypeDefaults {
  int type;
  std::uint8_t min_value, max_value, missing_value;
  long double slope, intercept;
  std::uint8_t decimals;
};

// Type 114's intercept and type 200's scaling are derived; see ApplyTypeDefaults.
constexpr TTypeDefaults kDefaults[] = {
    {0, 0, 255, 0, 1.0L, 0.0L, 0},
    {1, 2, 255, 0, 0.00390625L, -0.3203125L, 2},
    {6, 2, 255, 0, 0.01L, -1.0L, 2},
    {10, 0, 253, 254, 1.0L, 0.0L, 0},
    {11, 0, 253, 254, 4.0L, 3.0L, 1},
    {12, 0, 253, 254, 0.008L, -1.006L, 2},
    {13, 2, 253, 254, 0.00390625L, -0.3203125L, 2},
    {14, 0, 250, 254, 0.003L, 0.0L, 2},
    {100, 0, 255, 0, 2.0L, -256.0L, 1},
    {101, 2, 255, 0, 0.0078125L, -1.0L, 3},
    {106, 2, 255, 0, 0.02L, -2.56L, 3},
    {110, 0, 253, 254, 2.0L, -256.0L, 1},
    {111, 0, 253, 254, 8.0L, -1024.0L, 2},
    {112, 0, 253, 254, 0.008L, -1.024L, 3},
    {113, 2, 253, 254, 0.0078125L, -1.0L, 3},
    {114, 0, 250, 254, 0.006L, 0.0L, 3},
};

}  // namespace

TIdaHeader DecodeHeader(std::span<const std::uint8_t, kHeaderSize> b) {
  TIdaHeader h;
  h.ImageType = b[22];
  h.Projection = b[23];
  h.Rows = ReadInt16(b, 30);
  h.Columns = ReadInt16(b, 32);
  std::memcpy(h.Title.data(), b.data() + 38, h.Title.size());
  h.CenterLat = ReadReal48(b, 120);
  h.CenterLon = ReadReal48(b, 126);
  h.RefColumn = ReadReal48(b, 132);
  h.RefRow = ReadReal48(b, 138);
  h.CellWidth = ReadReal48(b, 144);
  h.CellHeight = ReadReal48(b, 150);
  h.Parallel1 = ReadReal48(b, 156);
  h.Parallel2 = ReadReal48(b, 162);
  h.MinValue = b[168];
  h.MaxValue = b[169];
  h.MissingValue = b[170];
  h.Slope = ReadReal48(b, 171);
  h.Intercept = ReadReal48(b, 177);
  h.Decimals = b[183];
  return h;
}

const std::array<THeaderField, 19>& HeaderFields() { return kFields; }

std::optional<THeaderField> FindHeaderField(std::uint8_t number) {
  for (const auto& f : kFields)
    if (f.number == number) return f;
  return std::nullopt;
}

int EncodeHeaderField(const TIdaHeader& h, const THeaderField& field,
                      std::span<std::uint8_t, 80> out) {
  auto put16 = [&](std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    out[0] = static_cast<std::uint8_t>(u & 0xFF);
    out[1] = static_cast<std::uint8_t>(u >> 8);
  };
  auto put48 = [&](const Real48& r) { std::copy_n(r.GetBytes().begin(), 6, out.begin()); };
  switch (field.number) {
    case 2: out[0] = h.ImageType; break;
    case 3: out[0] = h.Projection; break;
    case 5: put16(h.Rows); break;
    case 6: put16(h.Columns); break;
    case 8: std::memcpy(out.data(), h.Title.data(), h.Title.size()); break;
    case 10: put48(h.CenterLat); break;
    case 11: put48(h.CenterLon); break;
    case 12: put48(h.RefColumn); break;
    case 13: put48(h.RefRow); break;
    case 14: put48(h.CellWidth); break;
    case 15: put48(h.CellHeight); break;
    case 16: put48(h.Parallel1); break;
    case 17: put48(h.Parallel2); break;
    case 18: out[0] = h.MinValue; break;
    case 19: out[0] = h.MaxValue; break;
    case 20: out[0] = h.MissingValue; break;
    case 21: put48(h.Slope); break;
    case 22: put48(h.Intercept); break;
    case 23: out[0] = h.Decimals; break;
    default: return 0;
  }
  return field.size;
}

int ImageTypeCode(int index) {
  return index >= 1 && index <= static_cast<int>(kImageTypes.size()) ? kImageTypes[index - 1] : -1;
}

int ProjectionCode(int index) {
  return index >= 1 && index <= static_cast<int>(kProjections.size()) ? kProjections[index - 1] : -1;
}

bool IsValidImageType(int code) {
  for (int i = 1; i <= static_cast<int>(kImageTypes.size()); ++i)
    if (ImageTypeCode(i) == code) return true;
  return false;
}

bool IsValidProjection(int code) {
  for (int i = 1; i <= static_cast<int>(kProjections.size()); ++i)
    if (ProjectionCode(i) == code) return true;
  return false;
}

void ApplyTypeDefaults(TIdaHeader& h) {
  if (h.ImageType == 200) {
    h.MinValue = 0;
    h.MaxValue = 253;
    h.MissingValue = 254;
    if (h.Decimals != 0) return;
    // Decimals from the physical range of the valid raw values.
    const Extended slope = h.Slope.Value();
    const Extended intercept = h.Intercept.Value();
    const Extended range =
        (slope * h.MaxValue + intercept) - (slope * h.MinValue + intercept);
    if (range <= 0.5L) h.Decimals = 3;
    else if (range <= 5) h.Decimals = 2;
    else if (range <= 50) h.Decimals = 1;
    else h.Decimals = 0;
    return;
  }
  for (const auto& d : kDefaults) {
    if (d.type != h.ImageType) continue;
    h.MinValue = d.min_value;
    h.MaxValue = d.max_value;
    h.MissingValue = d.missing_value;
    h.Slope = Real48::FromValue(d.slope);
    // Type 114's intercept is -128 times the slope as stored.
    h.Intercept = d.type == 114 ? Real48::FromValue(-128.0L * h.Slope.Value())
                                : Real48::FromValue(d.intercept);
    h.Decimals = d.decimals;
    return;
  }
}

}  // namespace pentrel
