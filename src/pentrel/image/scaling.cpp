/*
 * Converts between raw bytes and physical values by a linear scaling, and maps the bytes of one
 * scaling straight to those of another. PixelScaling reads through tables built on first use, and
 * writes by dividing back, with results and faults kept in a hash cache keyed by the value.
 * TransferTable runs the 256 bytes once through the source's read table and the target's Encode,
 * and notes which of them fault or fall beyond the target's range. Reset must come before use; it
 * drops the tables and the cache and takes a new epoch, by which TransferTable knows that its own
 * tables are out of date.
 */
#include "pentrel/image/scaling.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "pentrel/platform/errors.h"

namespace pentrel {

namespace {

// A power of two; few values share a home slot. Emptied when half full, so
// that a probe always ends; one converted image needs at most 257 entries.
constexpr std::size_t kCacheSize = 8192;
constexpr std::size_t kCacheLimit = kCacheSize / 2;
constexpr std::uint8_t kEmpty = 0;

std::uint8_t StateOf(WriteFault fault) {
  // Shifted by one so that 0 stays free to mark an empty slot.
  return static_cast<std::uint8_t>(1 + static_cast<int>(fault));
}
constexpr std::uint8_t kByteState = 1;  // StateOf(WriteFault::kNone)

WriteFault FaultOf(std::uint8_t state) { return static_cast<WriteFault>(state - 1); }

std::uint64_t BitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

std::size_t CacheSlot(std::uint64_t key) {
  // The shift by 51 keeps the top 13 of 64 bits, which is 0 to 8191. Another kCacheSize needs
  // another shift.
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 51) & (kCacheSize - 1);
}

}  // namespace

void RaiseWriteFault(WriteFault fault) {
  switch (fault) {
    case WriteFault::kInvalid:
      throw EInvalidOp();
    case WriteFault::kZeroDivide:
      throw EZeroDivide();
    // WriteFault::kNone would land here too, so call this only with a real fault.
    default:
      throw EOverflow();
  }
}

void PixelScaling::Reset(const TIdaHeader& header) {
  static std::atomic<std::uint64_t> last_epoch{0};
  slope_ = header.Slope.Value();
  intercept_ = header.Intercept.Value();
  min_value_ = header.MinValue;
  max_value_ = header.MaxValue;
  missing_value_ = header.MissingValue;
  // The counter is shared by all scalings, so no two resets get the same epoch, even in different
  // objects. The first one is 1.
  epoch_ = ++last_epoch;
  read_table_ready_ = false;
  marked_table_ready_ = false;
  ClearCache();
}

const std::array<double, 256>& PixelScaling::ReadTable() {
  if (!read_table_ready_) {
    for (int b = 0; b < 256; ++b) {
      // Bytes outside the range read as -1. The others are computed in Extended and rounded to
      // double once: byte 20 with slope 0.5 and intercept 10 gives 20.
      read_table_[static_cast<std::size_t>(b)] =
          (b < min_value_ || b > max_value_)
              ? -1.0
              : static_cast<double>(static_cast<Extended>(b) * slope_ + intercept_);
    }
    read_table_ready_ = true;
  }
  return read_table_;
}

const std::array<double, 256>& PixelScaling::MarkedReadTable() {
  if (!marked_table_ready_) {
    marked_table_ = ReadTable();
    for (int b = 0; b < 256; ++b) {
      if (!IsValid(static_cast<std::uint8_t>(b))) {
        // NaN sets these bytes apart from a byte whose scaled value really is -1.
        marked_table_[static_cast<std::size_t>(b)] = std::numeric_limits<double>::quiet_NaN();
      }
    }
    marked_table_ready_ = true;
  }
  return marked_table_;
}

void PixelScaling::ClearCache() {
  cache_.assign(kCacheSize, Entry{0, kEmpty, 0});
  cache_used_ = 0;
}

PixelScaling::Beyond PixelScaling::BeyondRange(double quotient) const {
  if (quotient >= min_value_ && quotient <= max_value_) return Beyond::kNone;
  // A negative slope turns the sides round. With slope -0.5, intercept 100 and range 0..255, the
  // value 120 gives the quotient -40: below the range as a byte, but above it as a value.
  return (quotient < min_value_) != (slope_ < 0) ? Beyond::kBelow : Beyond::kAbove;
}

PixelScaling::Quotient PixelScaling::QuotientOf(double value) const {
  // A value that is not a number fails the range comparison.
  if (std::isnan(value)) return {0, WriteFault::kInvalid};
  const Extended diff = static_cast<Extended>(value) - intercept_;
  // Has to come before the next test, which would report 0 / 0 as a division by zero.
  if (slope_ == 0 && diff == 0) return {0, WriteFault::kInvalid};  // 0 / 0
  if (slope_ == 0 && std::isfinite(diff)) return {0, WriteFault::kZeroDivide};
  const Extended quotient = diff / slope_;
  const double v = static_cast<double>(quotient);
  // Too large for a double.
  if (std::isfinite(quotient) && std::isinf(v)) return {v, WriteFault::kOverflow};
  return {v, WriteFault::kNone};
}

PixelScaling::Entry PixelScaling::Compute(double value) const {
  Entry e{BitsOf(value), kByteState, missing_value_};
  const Quotient q = QuotientOf(value);
  if (q.fault != WriteFault::kNone) {
    e.state = StateOf(q.fault);
    return e;
  }
  // The range is tested before rounding: with a maximum of 255, a quotient of 255.3 becomes the
  // missing value, not 255.
  if (q.value < min_value_ || q.value > max_value_) return e;   // the missing value
  e.byte = static_cast<std::uint8_t>(std::nearbyint(q.value));  // half to even
  return e;
}

// The entry returned holds only until the next call, which may empty the cache.
const PixelScaling::Entry& PixelScaling::EntryFor(double value) {
  if (cache_.empty()) ClearCache();
  const std::uint64_t key = BitsOf(value);
  std::size_t slot = CacheSlot(key);
  while (cache_[slot].state != kEmpty) {
    if (cache_[slot].key == key) return cache_[slot];
    slot = (slot + 1) & (kCacheSize - 1);
  }
  if (cache_used_ == kCacheLimit) {
    ClearCache();
    // The slot found by probing belonged to the full cache; in the emptied one the key goes to its
    // home slot, where the next lookup starts.
    slot = CacheSlot(key);
  }
  ++cache_used_;
  cache_[slot] = Compute(value);
  return cache_[slot];
}

PixelScaling::Encoded PixelScaling::Encode(double value) {
  const Entry& e = EntryFor(value);
  return {e.byte, FaultOf(e.state)};
}

std::size_t PixelScaling::EncodeRow(std::span<const double> values, std::uint8_t* bytes,
                                    WriteFault& fault, bool nan_is_missing) {
  if (cache_.empty()) ClearCache();
  fault = WriteFault::kNone;
  // Stays good when EntryFor empties the cache in mid-row, because ClearCache refills the vector
  // at the same size.
  const Entry* const cache = cache_.data();
  std::size_t done = 0;
  for (; done < values.size(); ++done) {
    const double value = values[done];
    // Most values sit in their home slot; the probe runs only on a miss.
    const Entry* entry = &cache[CacheSlot(BitsOf(value))];
    // The key alone is not enough: an empty slot has key 0, which is also the bit pattern of 0.0.
    if (entry->key != BitsOf(value) || entry->state != kByteState) entry = &EntryFor(value);
    if (entry->state != kByteState) {
      if (nan_is_missing && std::isnan(value)) {
        bytes[done] = missing_value_;
        continue;
      }
      // Stops at the faulting value: the bytes before it are written, and the count returned is
      // its index.
      fault = FaultOf(entry->state);
      break;
    }
    bytes[done] = entry->byte;
  }
  return done;
}

void TransferTable::Prepare(PixelScaling& source, PixelScaling& target) {
  // Reset hands out epochs from 1, so a source epoch of 0 never counts as a match.
  if (source_epoch_ == source.Epoch() && target_epoch_ == target.Epoch() && source_epoch_ != 0)
    return;
  const auto& values = source.ReadTable();
  any_fault_ = false;
  losses_.clear();
  valid_first_ = source.MinValue();
  valid_last_ = source.MaxValue();
  for (std::size_t b = 0; b < 256; ++b) {
    if (!source.IsValid(static_cast<std::uint8_t>(b))) {
      bytes_[b] = target.MissingValue();
      faults_[b] = WriteFault::kNone;
      continue;
    }
    const PixelScaling::Encoded e = target.Encode(values[b]);
    bytes_[b] = e.byte;
    faults_[b] = e.fault;
    any_fault_ |= e.fault != WriteFault::kNone;
    // A faulting byte is no loss: FirstFault finds it instead.
    if (e.fault != WriteFault::kNone) continue;
    // Encode writes the missing value for a quotient beyond the range.
    const auto beyond = target.BeyondRange(target.QuotientOf(values[b]).value);
    if (beyond == PixelScaling::Beyond::kNone) continue;
    const bool below = beyond == PixelScaling::Beyond::kBelow;
    const auto raw = static_cast<std::uint8_t>(b);
    // Neighbouring bytes lost on the same side share one run: if 200 to 255 all lie above, they
    // make the single run 200..255. The sum is an int, so 255 + 1 does not wrap to 0.
    if (!losses_.empty() && losses_.back().below == below && losses_.back().last + 1 == raw) {
      losses_.back().last = raw;
    } else {
      losses_.push_back({raw, raw, below});
    }
  }
  // Noted last, so that an exception while filling the tables does not leave them marked as up to
  // date.
  source_epoch_ = source.Epoch();
  target_epoch_ = target.Epoch();
}

std::size_t TransferTable::FirstFault(const std::uint8_t* raw, std::size_t count) const {
  // Most scalings have no value that faults at all.
  if (!any_fault_) return count;
  std::size_t i = 0;
  while (i < count && faults_[raw[i]] == WriteFault::kNone) ++i;
  return i;
}

void TransferTable::CountLosses(const std::uint8_t* raw, std::size_t count,
                                TLostPixels& lost) const {
  // Without losing bytes nothing is added, not even to lost.valid. Otherwise the counts add up
  // over calls, so one TLostPixels can gather a whole image.
  if (losses_.empty()) return;
  lost.valid += CountBytesInRange(raw, count, valid_first_, valid_last_);
  for (const LossRun& run : losses_)
    (run.below ? lost.below : lost.above) += CountBytesInRange(raw, count, run.first, run.last);
}

}  // namespace pentrel
