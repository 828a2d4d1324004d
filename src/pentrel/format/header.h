// The IDA header: its named fields and their file positions, decoded from and
// encoded into the 512-byte header block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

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

// A header field: its number, where it lies in the file, its name in the
// format and the member of TIdaHeader that holds it. One table of these
// decodes and encodes the header and is what the listings show.
struct THeaderField {
  std::uint8_t number;
  int offset;
  int size;
  const char* name;
  std::variant<std::uint8_t TIdaHeader::*, std::int16_t TIdaHeader::*,
               std::array<char, 80> TIdaHeader::*, Real48 TIdaHeader::*>
      member;
};

// The 19 writable fields in the order a new file receives them, which is
// also the order of TIdaHeader's members: 2, 3, 5, 6, 8 and 10 to 23.
const std::array<THeaderField, 19>& HeaderFields();

// A field's value as a listing shows it: an integer, a real as Real48 holds
// it, or the title's text (TitleText).
using THeaderValue = std::variant<int, double, std::string>;
THeaderValue HeaderFieldValue(const TIdaHeader& header, const THeaderField& field);

// The title without its trailing blanks, its Windows-1252 characters as
// UTF-8. Zero bytes count as blanks: they are what the missing bytes of a
// header cut short read as.
std::string TitleText(const TIdaHeader& header);

// The start of the title that a converted image and a blank copy receive,
// followed by the year they were made.
inline constexpr const char* CreditText = "Qev/Marlavent 1994-";

// That title for `year`, padded with blanks to the title's 80 characters.
std::array<char, 80> CreditTitle(int year);

// The field with this number, or nothing for a number that names no field.
std::optional<THeaderField> FindHeaderField(std::uint8_t number);

// The file bytes of field `field` as `header` holds it; returns their count.
int EncodeHeaderField(const TIdaHeader& header, const THeaderField& field,
                      std::span<std::uint8_t, 80> out);

// The 512-byte header block of a new file: the 19 writable fields as
// `header` holds them, every other byte 0.
std::array<std::uint8_t, kHeaderSize> EncodeHeaderBlock(const TIdaHeader& header);

}  // namespace pentrel
