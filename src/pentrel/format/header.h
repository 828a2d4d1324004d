// The IDA header: its named fields and their file positions, decoded from and
// encoded into the 512-byte header block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "pentrel/format/real48.h"

namespace pentrel {

inline constexpr int kHeaderSize = 512;

struct TIdaHeader {
  std::uint8_t ImageType = 0;
  std::uint8_t Projection = 0;
  std::int16_t Rows = 0;
  std::int16_t Columns = 0;
  std::array<char, 80> Title{};
  Real48 CenterLat;
  Real48 CenterLon;
  Real48 RefColumn;
  Real48 RefRow;
  Real48 CellWidth;
  Real48 CellHeight;
  Real48 Parallel1;
  Real48 Parallel2;
  std::uint8_t MinValue = 0;
  std::uint8_t MaxValue = 0;
  std::uint8_t MissingValue = 0;
  Real48 Slope;
  Real48 Intercept;
  std::uint8_t Decimals = 0;

  bool operator==(const TIdaHeader&) const = default;
};

// The named fields taken from a 512-byte header block.
TIdaHeader DecodeHeader(std::span<const std::uint8_t, kHeaderSize> block);

// Where a numbered header field lies in the file.
struct THeaderField {
  std::uint8_t number;
  int offset;
  int size;
};

// The 19 writable fields in the order a new file receives them:
// 2, 3, 5, 6, 8 and 10 to 23.
const std::array<THeaderField, 19>& HeaderFields();

// The field with this number, or nothing for a number that names no field.
std::optional<THeaderField> FindHeaderField(std::uint8_t number);

// The file bytes of field `field` as `header` holds it; returns their count.
int EncodeHeaderField(const TIdaHeader& header, const THeaderField& field,
                      std::span<std::uint8_t, 80> out);

// The 512-byte header block of a new file: the 19 writable fields as
// `header` holds them, every other byte 0.
std::array<std::uint8_t, kHeaderSize> EncodeHeaderBlock(const TIdaHeader& header);

}  // namespace pentrel
