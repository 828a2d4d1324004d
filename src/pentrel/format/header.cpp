/*
 * Moves header fields between the raw block and TIdaHeader through one table, so that decoding,
 * encoding, lookup and listing agree on where a field lies and how it is stored. The conversions
 * visit a field's member pointer, and the pointer's type picks the byte-level treatment. Nothing
 * here keeps changing state, so the functions can be called in any order. Block bytes that no
 * field covers are dropped by decoding, so a decoded and re-encoded block has zeros there.
 */
#include "pentrel/format/header.h"

#include <algorithm>
#include <cstring>

#include "pentrel/format/windows1252.h"

namespace pentrel {

namespace {

// Low byte first. The bytes are joined as unsigned and then turned signed: 00 02 gives 512, FF FF
// gives -1.
std::int16_t ReadInt16(std::span<const std::uint8_t, kHeaderSize> b, int at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)));
}

Real48 ReadReal48(std::span<const std::uint8_t, kHeaderSize> b, int at) {
  Real48::Bytes bytes;
  std::copy_n(b.begin() + at, 6, bytes.begin());
  return Real48::FromBytes(bytes);
}

using H = TIdaHeader;

// The size must equal the stored width of the member's type: decoding goes by the type alone,
// while EncodeHeaderBlock copies by size. The offsets leave gaps, such as bytes 24 to 29 between
// Projection and Rows.
constexpr std::array<THeaderField, 19> kFields = {{
    {2, 22, 1, "ImageType", &H::ImageType},
    {3, 23, 1, "Projection", &H::Projection},
    {5, 30, 2, "Rows", &H::Rows},
    {6, 32, 2, "Columns", &H::Columns},
    {8, 38, 80, "Title", &H::Title},
    {10, 120, 6, "CenterLat", &H::CenterLat},
    {11, 126, 6, "CenterLon", &H::CenterLon},
    {12, 132, 6, "RefColumn", &H::RefColumn},
    {13, 138, 6, "RefRow", &H::RefRow},
    {14, 144, 6, "CellWidth", &H::CellWidth},
    {15, 150, 6, "CellHeight", &H::CellHeight},
    {16, 156, 6, "Parallel1", &H::Parallel1},
    {17, 162, 6, "Parallel2", &H::Parallel2},
    {18, 168, 1, "MinValue", &H::MinValue},
    {19, 169, 1, "MaxValue", &H::MaxValue},
    {20, 170, 1, "MissingValue", &H::MissingValue},
    {21, 171, 6, "Slope", &H::Slope},
    {22, 177, 6, "Intercept", &H::Intercept},
    {23, 183, 1, "Decimals", &H::Decimals},
}};

// Joins one lambda per member type into a single visitor; a type in the variant without its lambda
// fails to compile.
template <class... Ways>
struct Overloaded : Ways... {
  using Ways::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 14).
template <class... Ways>
Overloaded(Ways...) -> Overloaded<Ways...>;

}  // namespace

TIdaHeader DecodeHeader(std::span<const std::uint8_t, kHeaderSize> b) {
  TIdaHeader h;
  for (const auto& field : kFields) {
    const int at = field.offset;
    std::visit(Overloaded{
                   [&](std::uint8_t H::*m) { h.*m = b[at]; },
                   [&](std::int16_t H::*m) { h.*m = ReadInt16(b, at); },
                   [&](std::array<char, 80> H::*m) {
                     std::memcpy((h.*m).data(), b.data() + at, (h.*m).size());
                   },
                   [&](Real48 H::*m) { h.*m = ReadReal48(b, at); },
               },
               field.member);
  }
  return h;
}

const std::array<THeaderField, 19>& HeaderFields() { return kFields; }

std::optional<THeaderField> FindHeaderField(std::uint8_t number) {
  for (const auto& f : kFields)
    if (f.number == number) return f;
  return std::nullopt;
}

// Writes just the field's own bytes and leaves the rest of `out` as it was. The span has 80 bytes
// because the title, the widest field, needs them.
int EncodeHeaderField(const TIdaHeader& h, const THeaderField& field,
                      std::span<std::uint8_t, 80> out) {
  std::visit(Overloaded{
                 [&](std::uint8_t H::*m) { out[0] = h.*m; },
                 [&](std::int16_t H::*m) {
                   // Unsigned, so that the shift brings in no sign bits: -2 is 0xFFFE and goes out
                   // as FE FF.
                   const auto u = static_cast<std::uint16_t>(h.*m);
                   out[0] = static_cast<std::uint8_t>(u & 0xFF);
                   out[1] = static_cast<std::uint8_t>(u >> 8);
                 },
                 [&](std::array<char, 80> H::*m) {
                   std::memcpy(out.data(), (h.*m).data(), (h.*m).size());
                 },
                 [&](Real48 H::*m) { std::copy_n((h.*m).GetBytes().begin(), 6, out.begin()); },
             },
             field.member);
  return field.size;
}

// The title's lambda ignores its pointer and asks TitleText, which holds as long as Title is the
// one character array in the table.
THeaderValue HeaderFieldValue(const TIdaHeader& h, const THeaderField& field) {
  return std::visit(Overloaded{
                        [&](std::uint8_t H::*m) { return THeaderValue(int{h.*m}); },
                        [&](std::int16_t H::*m) { return THeaderValue(int{h.*m}); },
                        [&](std::array<char, 80> H::*) { return THeaderValue(TitleText(h)); },
                        [&](Real48 H::*m) { return THeaderValue((h.*m).Value()); },
                    },
                    field.member);
}

std::string TitleText(const TIdaHeader& h) {
  std::string title(h.Title.begin(), h.Title.end());
  // The length 2 keeps the zero byte in the set, where a plain literal would end before it. For a
  // title of blanks and zeros alone the search gives npos, and npos + 1 wraps to 0, so everything
  // is erased.
  title.erase(title.find_last_not_of(std::string(" \0", 2)) + 1);
  return Windows1252ToUtf8(title);
}

std::array<char, 80> CreditTitle(int year) {
  std::array<char, 80> title;
  // The array starts uninitialised, and the text covers only its beginning.
  title.fill(' ');
  const std::string text = CreditText + std::to_string(year);
  std::copy_n(text.begin(), std::min(text.size(), title.size()), title.begin());
  return title;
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
