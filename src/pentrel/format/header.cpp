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

constexpr std::array<THeaderField, 19> kFields = {{
    {2, 22, 1},   {3, 23, 1},   {5, 30, 2},   {6, 32, 2},   {8, 38, 80},
    {10, 120, 6}, {11, 126, 6}, {12, 132, 6}, {13, 138, 6}, {14, 144, 6},
    {15, 150, 6}, {16, 156, 6}, {17, 162, 6}, {18, 168, 1}, {19, 169, 1},
    {20, 170, 1}, {21, 171, 6}, {22, 177, 6}, {23, 183, 1},
}};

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
    case 2:
      out[0] = h.ImageType;
      break;
    case 3:
      out[0] = h.Projection;
      break;
    case 5:
      put16(h.Rows);
      break;
    case 6:
      put16(h.Columns);
      break;
    case 8:
      std::memcpy(out.data(), h.Title.data(), h.Title.size());
      break;
    case 10:
      put48(h.CenterLat);
      break;
    case 11:
      put48(h.CenterLon);
      break;
    case 12:
      put48(h.RefColumn);
      break;
    case 13:
      put48(h.RefRow);
      break;
    case 14:
      put48(h.CellWidth);
      break;
    case 15:
      put48(h.CellHeight);
      break;
    case 16:
      put48(h.Parallel1);
      break;
    case 17:
      put48(h.Parallel2);
      break;
    case 18:
      out[0] = h.MinValue;
      break;
    case 19:
      out[0] = h.MaxValue;
      break;
    case 20:
      out[0] = h.MissingValue;
      break;
    case 21:
      put48(h.Slope);
      break;
    case 22:
      put48(h.Intercept);
      break;
    case 23:
      out[0] = h.Decimals;
      break;
    default:
      return 0;
  }
  return field.size;
}

std::array<std::uint8_t, kHeaderSize> EncodeHeaderBlock(const TIdaHeader& header) {
  std::array<std::uint8_t, kHeaderSize> block{};
  for (const auto& field : kFields) {
    std::array<std::uint8_t, 80> bytes{};
    const int size = EncodeHeaderField(header, field, bytes);
    std::copy_n(bytes.begin(), size, block.begin() + field.offset);
  }
  return block;
}

}  // namespace pentrel
