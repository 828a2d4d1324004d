// The scaling of an image between raw bytes and physical values, as tables
// that need no file: the physical value of each raw byte for reading, the
// byte of each physical value (or why it has none) for writing, and the
// bytes of another image's raw bytes for moving rows between two images.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pentrel/format/header.h"
#include "pentrel/image/bytemap.h"

namespace pentrel {

// Why a physical value has no byte under a scaling.
enum class WriteFault : std::uint8_t {
  kNone,
  kInvalid,     // not a number, or 0 / 0
  kZeroDivide,  // a slope of 0
  kOverflow,    // a quotient too large for a double
};

// Raises the error of a fault other than kNone.
[[noreturn]] void RaiseWriteFault(WriteFault fault);

class PixelScaling {
 public:
  // The byte written for a value, or the fault that stops the writing.
  struct Encoded {
    std::uint8_t byte;
    WriteFault fault;
  };

  // Takes the slope, intercept, valid range and missing value of `header`,
  // and forgets every table made with the scaling before.
  void Reset(const TIdaHeader& header);

  // The physical value of each raw byte: byte x slope + intercept, rounded
  // once to a double; -1 for bytes outside the valid range.
  const std::array<double, 256>& ReadTable();
  // The same with a quiet NaN, which no valid byte gives, for the bytes
  // outside the valid range: a conversion tells missing pixels by it.
  const std::array<double, 256>& MarkedReadTable();

  bool IsValid(std::uint8_t raw) const { return raw >= min_value_ && raw <= max_value_; }
  std::uint8_t MinValue() const { return min_value_; }
  std::uint8_t MaxValue() const { return max_value_; }
  std::uint8_t MissingValue() const { return missing_value_; }

  // The byte of a physical value: (value - intercept) / slope rounded half
  // to even, the missing value outside the valid range.
  Encoded Encode(double value);

  // Where a physical value falls on the raw scale before rounding and the
  // range check: (value - intercept) / slope in extended precision, stored
  // as a double, or the fault that leaves it without one (`value` is then
  // unspecified).
  struct Quotient {
    double value;
    WriteFault fault;
  };
  Quotient QuotientOf(double value) const;

  // Which end of the physical range a quotient on the raw scale lies
  // beyond, if either: below the valid range is above the physical range
  // under a negative slope, which puts the low values at the top.
  enum class Beyond : std::uint8_t { kNone, kBelow, kAbove };
  Beyond BeyondRange(double quotient) const;

  // Encodes `values` into `bytes` up to the first value that faults;
  // returns how many were encoded, and that value's fault in `fault`
  // (kNone when all were). With `nan_is_missing` a NaN, the mark of
  // MarkedReadTable, is encoded as the missing value instead of faulting.
  std::size_t EncodeRow(std::span<const double> values, std::uint8_t* bytes, WriteFault& fault,
                        bool nan_is_missing = false);

  // Changes with every Reset and differs between any two scalings of the
  // process, so that a table made from one never passes for another's.
  std::uint64_t Epoch() const { return epoch_; }

 private:
  // A cache entry: the bits of the value, its byte and its fault.
  struct Entry {
    std::uint64_t key;
    std::uint8_t state;  // 0 empty, else 1 + the WriteFault
    std::uint8_t byte;
  };

  Entry Compute(double value) const;
  const Entry& EntryFor(double value);
  void ClearCache();

  Extended slope_ = 1, intercept_ = 0;
  std::uint8_t min_value_ = 0, max_value_ = 0, missing_value_ = 0;
  std::uint64_t epoch_ = 0;
  bool read_table_ready_ = false;
  std::array<double, 256> read_table_{};
  bool marked_table_ready_ = false;
  std::array<double, 256> marked_table_{};
  // Open addressing with linear probing, emptied when half full.
  std::vector<Entry> cache_;
  std::size_t cache_used_ = 0;
};

// The source's valid pixels that a transfer wrote as missing, their
// physical value lying below or above the target's range.
struct TLostPixels {
  std::uint64_t valid = 0;  // the source's valid pixels, counted alongside
  std::uint64_t below = 0, above = 0;
  std::uint64_t Lost() const { return below + above; }
};

// The byte written into a target image for each raw byte of a source image:
// the source's physical value encoded with the target's scaling, with the
// fault where there is none, and the target's missing value for a byte
// outside the source's valid range, which has no physical value.
class TransferTable {
 public:
  // Makes the table for these two scalings unless it was made for them.
  void Prepare(PixelScaling& source, PixelScaling& target);

  const TByteTable& Bytes() const { return bytes_; }
  WriteFault Fault(std::uint8_t raw) const { return faults_[raw]; }
  // The index of the first of `count` raw bytes that faults, or `count`.
  std::size_t FirstFault(const std::uint8_t* raw, std::size_t count) const;

  // Whether a valid raw byte of the source becomes the target's missing
  // value, since its value lies beyond the target's range.
  bool LosesAny() const { return !losses_.empty(); }
  // Adds the valid and the lost pixels among `count` raw bytes to `lost`;
  // adds nothing when the table loses no valid byte.
  void CountLosses(const std::uint8_t* raw, std::size_t count, TLostPixels& lost) const;

 private:
  // A run of raw bytes with one outcome.
  struct LossRun {
    std::uint8_t first, last;
    bool below;
  };

  TByteTable bytes_{};
  std::array<WriteFault, 256> faults_{};
  bool any_fault_ = false;
  std::uint8_t valid_first_ = 0, valid_last_ = 0;
  std::vector<LossRun> losses_;  // the lost raw bytes, in runs
  std::uint64_t source_epoch_ = 0, target_epoch_ = 0;
};

}  // namespace pentrel
