#include "pentrel/image/idaimg.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#include "pentrel/image/bytemap.h"
#include "pentrel/platform/clock.h"
#include "pentrel/platform/errors.h"
#include "pentrel/projection/projection.h"
#include "pentrel/projection/projmath.h"

namespace pentrel {

namespace {

// Open addressing with linear probing; emptied when half full, so that a
// probe always ends. One converted image needs at most 257 entries.
constexpr std::size_t kWriteCacheSize = 8192;  // a power of two; few values share a home slot
constexpr std::size_t kWriteCacheLimit = kWriteCacheSize / 2;
// The pixel area of a blank copy goes out in blocks of this size, the last
// 1 to kFillBlock bytes in one write.
constexpr int kFillBlock = 512 * 1024;
// How many bytes of consecutive rows TransferRow reads or writes at once.
constexpr std::size_t kRunBytes = 256 * 1024;  // stays in the processor's second-level cache

enum : std::uint8_t { kEmpty = 0, kByte = 1, kInvalid = 2, kZeroDivide = 3, kOverflow = 4 };

std::uint64_t BitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

std::size_t CacheSlot(std::uint64_t key) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 51) & (kWriteCacheSize - 1);
}

// Restores the cursor that showed when it was made.
class TCursorKeeper {
 public:
  explicit TCursorKeeper(TMessages& m) : messages_(m), saved_(m.Cursor()) {}
  ~TCursorKeeper() { messages_.SetCursor(saved_); }
  TCursorKeeper(const TCursorKeeper&) = delete;
  TCursorKeeper& operator=(const TCursorKeeper&) = delete;

 private:
  TMessages& messages_;
  TCursor saved_;
};

}  // namespace

std::string PadToWidth(const std::string& Source, int Width) {
  if (Width <= 0) return {};
  std::string result = Source.substr(0, static_cast<std::size_t>(Width));
  result.resize(static_cast<std::size_t>(Width), ' ');
  return result;
}

TIdaImg::TIdaImg(TMessages& messages) : messages_(messages) {}

TIdaImg::~TIdaImg() {
  try {
    FlushRows();
  } catch (const Exception&) {
    // Nobody is left to be told; the rows before the failure are written.
  }
}  // the pixel handle closes with file_

void TIdaImg::Settle() {
  ahead_rows_ = 0;
  FlushRows();
}

void TIdaImg::FlushRows() {
  if (behind_bytes_ == 0) return;
  const std::size_t count = std::exchange(behind_bytes_, 0);
  file_.WriteAllAt(behind_position_, behind_.data(), count);
}

void TIdaImg::ReportNoValidImage() {
  if (!file_name_.empty()) messages_.ShowError("No valid image attached");
}

void TIdaImg::ReportClosedImage() { messages_.ShowError("Cannot perform this action on a closed image"); }

void TIdaImg::SetFileName(const std::string& Value) {
  Settle();
  if (opened_) {
    file_.Close();
    opened_ = false;
  }
  file_name_ = Value;

  TFile file(Value, TFile::Mode::kRead);
  std::array<std::uint8_t, kHeaderSize> block {};
  const std::size_t got = file.ReadAt(0, block.data(), block.size());
  header_ = DecodeHeader(block);
  if (got < block.size() || !IsValidImageType(header_.ImageType) ||
      !IsValidProjection(header_.Projection)) {
    status_ = imgInvalid;
  } else {
    status_ = imgValid;
    ApplyTypeDefaults(header_);
  }
  file.Close();
  if (status_ != imgValid) return;

  current_ = header_;
  ScalingChanged();
  ComputeExtent();
}

// --- header write-back -------------------------------------------------------

void TIdaImg::WriteHeaderField(std::uint8_t FieldNumber) {
  Settle();
  if (!FileExists(file_name_)) {
    ReportNoValidImage();
    return;
  }
  TFile file(file_name_, TFile::Mode::kWrite);
  if (const auto field = FindHeaderField(FieldNumber)) {
    std::array<std::uint8_t, 80> bytes {};
    const int size = EncodeHeaderField(header_, *field, bytes);
    file.WriteAt(field->offset, bytes.data(), static_cast<std::size_t>(size));
  }
  file.Close();
}

void TIdaImg::SetScaling(Real48 TIdaHeader::*Field, double NewValue, std::uint8_t FieldNumber) {
  if (status_ != imgValid) {
    ReportNoValidImage();
    return;
  }
  if ((current_.*Field).Value() == NewValue) return;
  const Real48 stored = Real48::FromValue(NewValue);
  current_.*Field = stored;
  header_.*Field = stored;
  ScalingChanged();
  WriteHeaderField(FieldNumber);
}

void TIdaImg::SetSlope(double NewValue) { SetScaling(&TIdaHeader::Slope, NewValue, 21); }

void TIdaImg::SetIntercept(double NewValue) { SetScaling(&TIdaHeader::Intercept, NewValue, 22); }

// --- pixel rows --------------------------------------------------------------

void TIdaImg::Open() {
  Settle();
  if (status_ != imgValid) {
    ReportNoValidImage();
    return;
  }
  if (opened_) return;
  // Reading and writing when allowed; a file the user may only read can
  // still be read, and writing to it is refused row by row.
  file_ = TFile::OpenReadWriteOrRead(file_name_);
  opened_ = true;
}

void TIdaImg::Close() {
  Settle();
  if (status_ != imgValid || !opened_) return;
  file_.Close();
  opened_ = false;
}

void TIdaImg::ScalingChanged() {
  // Epochs are unique across components, so that a table made for one
  // component never passes for another's; also when components convert on
  // several threads at once.
  static std::atomic<std::uint64_t> last_epoch = 0;
  read_table_ready_ = false;
  scaling_epoch_ = ++last_epoch;
  ClearWriteCache();
}

void TIdaImg::ClearWriteCache() {
  write_cache_.assign(kWriteCacheSize, TWriteEntry {0, kEmpty, 0});
  write_cache_used_ = 0;
}

const TIdaImg::TWriteEntry& TIdaImg::WriteEntryFor(double value) {
  const std::uint64_t key = BitsOf(value);
  std::size_t slot = CacheSlot(key);
  while (write_cache_[slot].kind != kEmpty) {
    if (write_cache_[slot].key == key) return write_cache_[slot];
    slot = (slot + 1) & (kWriteCacheSize - 1);
  }
  if (write_cache_used_ == kWriteCacheLimit) {
    ClearWriteCache();
    slot = CacheSlot(key);
  }
  ++write_cache_used_;
  write_cache_[slot] = ComputeWriteEntry(value);
  return write_cache_[slot];
}

void TIdaImg::PrepareReadTable() {
  if (read_table_ready_) return;
  const Extended slope = current_.Slope.Value();
  const Extended intercept = current_.Intercept.Value();
  for (int b = 0; b < 256; ++b) {
    read_table_[static_cast<std::size_t>(b)] =
        (b < current_.MinValue || b > current_.MaxValue)
            ? -1.0
            : static_cast<double>(static_cast<Extended>(b) * slope + intercept);
  }
  read_table_ready_ = true;
}

TIdaImg::TWriteEntry TIdaImg::ComputeWriteEntry(double value) const {
  TWriteEntry e {BitsOf(value), kByte, current_.MissingValue};
  // A value that is not a number fails the range comparison.
  if (std::isnan(value)) {
    e.kind = kInvalid;
    return e;
  }
  const Extended slope = current_.Slope.Value();
  const Extended diff = static_cast<Extended>(value) - current_.Intercept.Value();
  if (slope == 0 && diff == 0) {
    e.kind = kInvalid;  // 0 / 0
    return e;
  }
  if (slope == 0 && std::isfinite(diff)) {
    e.kind = kZeroDivide;
    return e;
  }
  const Extended quotient = diff / slope;
  const double v = static_cast<double>(quotient);
  if (std::isfinite(quotient) && std::isinf(v)) {
    e.kind = kOverflow;  // too large for a double
    return e;
  }
  if (v < current_.MinValue || v > current_.MaxValue) return e;  // the missing value
  e.byte = static_cast<std::uint8_t>(std::nearbyint(v));  // half to even
  return e;
}

std::int64_t TIdaImg::RowPosition(double Row) const {
  const long long row = RoundHalfEven(Row);
  long long product = 0;
  if (__builtin_mul_overflow(row, static_cast<long long>(current_.Columns), &product) ||
      product > std::int64_t {std::numeric_limits<std::int32_t>::max()} - kHeaderSize ||
      product < std::int64_t {std::numeric_limits<std::int32_t>::min()} - kHeaderSize) {
    throw ERangeError();
  }
  return product + kHeaderSize;
}

void TIdaImg::FillMissing(std::span<double> Values) const {
  const auto columns = static_cast<std::size_t>(std::max<int>(current_.Columns, 0));
  std::fill_n(Values.begin(), std::min(columns, Values.size()), -1.0);
  if (columns > Values.size()) throw ERangeError();
}

void TIdaImg::ReadRow(std::span<double> Values, double Row) {
  Settle();
  if (!opened_) {
    FillMissing(Values);
    ReportClosedImage();
    return;
  }
  const std::int64_t position = RowPosition(Row);
  const std::int32_t columns = current_.Columns;
  const std::int32_t last = current_.Rows * columns + kHeaderSize - columns;
  if (position > last || position < kHeaderSize) {
    FillMissing(Values);
    return;
  }
  if (columns <= 0) return;

  PrepareReadTable();
  const auto count = static_cast<std::size_t>(columns);
  row_bytes_.resize(std::max(row_bytes_.size(), count));
  const std::size_t got = file_.ReadAt(position, row_bytes_.data(), count);
  const std::size_t stored = std::min({got, count, Values.size()});
  for (std::size_t c = 0; c < stored; ++c) Values[c] = read_table_[row_bytes_[c]];
  // Per column the byte is read before it is stored: an end of file within
  // the buffer comes before the range error of the first column beyond it.
  if (got < count && got <= Values.size()) RaiseInOutError(io_code::kReadBeyondEof);
  if (count > Values.size()) throw ERangeError();
}

void TIdaImg::WriteRow(std::span<const double> Values, double Row) {
  Settle();
  if (!opened_) {
    ReportClosedImage();
    return;
  }
  if (!(Row >= 0 && Row <= current_.Rows - 1)) return;
  const std::int64_t position = RowPosition(Row);
  const std::int32_t columns = current_.Columns;
  if (columns <= 0) return;

  const auto count = static_cast<std::size_t>(columns);
  const std::size_t fit = std::min(count, Values.size());
  row_bytes_.resize(std::max(row_bytes_.size(), count));
  std::uint8_t fault = kEmpty;
  std::size_t done = 0;
  const TWriteEntry* const cache = write_cache_.data();
  std::uint8_t* const bytes = row_bytes_.data();
  for (; done < fit; ++done) {
    const double value = Values[done];
    // Most values sit in their home slot; the probe runs only on a miss.
    const TWriteEntry* entry = &cache[CacheSlot(BitsOf(value))];
    if (entry->key != BitsOf(value) || entry->kind != kByte) entry = &WriteEntryFor(value);
    if (entry->kind != kByte) {
      fault = entry->kind;
      break;
    }
    bytes[done] = entry->byte;
  }
  // The columns before a fault are written, as they would be pixel by pixel.
  if (done > 0) file_.WriteAllAt(position, row_bytes_.data(), done);
  if (fault != kEmpty) RaiseWriteFault(fault);
  if (count > Values.size()) throw ERangeError();
}

void TIdaImg::RaiseWriteFault(std::uint8_t kind) {
  switch (kind) {
    case kInvalid: throw EInvalidOp();
    case kZeroDivide: throw EZeroDivide();
    default: throw EOverflow();
  }
}

void TIdaImg::PrepareTransferTable(TIdaImg& Source) {
  if (transfer_source_ == &Source && transfer_source_epoch_ == Source.scaling_epoch_ &&
      transfer_epoch_ == scaling_epoch_) {
    return;
  }
  Source.PrepareReadTable();
  transfer_any_fault_ = false;
  for (std::size_t b = 0; b < 256; ++b) {
    const TWriteEntry& e = WriteEntryFor(Source.read_table_[b]);
    transfer_bytes_[b] = e.byte;
    transfer_faults_[b] = e.kind == kByte ? 0 : e.kind;
    transfer_any_fault_ |= e.kind != kByte;
  }
  transfer_source_ = &Source;
  transfer_source_epoch_ = Source.scaling_epoch_;
  transfer_epoch_ = scaling_epoch_;
}

const std::uint8_t* TIdaImg::RowAhead(std::int32_t row, std::int32_t rows, std::size_t columns, std::size_t& got) {
  if (row >= ahead_first_ && row < ahead_first_ + ahead_rows_) {
    got = columns;
    return ahead_.data() + static_cast<std::size_t>(row - ahead_first_) * columns;
  }
  // Whole rows up to the run size, and never past the last row both accept.
  const std::size_t run_rows = std::clamp<std::size_t>(kRunBytes / columns, 1, static_cast<std::size_t>(rows - row));
  ahead_.resize(std::max(ahead_.size(), run_rows * columns));
  ahead_rows_ = 0;
  const std::size_t read = file_.ReadAt(static_cast<std::int64_t>(row) * static_cast<std::int64_t>(columns) + kHeaderSize,
                                        ahead_.data(), run_rows * columns);
  ahead_first_ = row;
  ahead_rows_ = static_cast<std::int32_t>(read / columns);
  got = std::min(read, columns);
  return ahead_.data();
}

void TIdaImg::TransferRow(TIdaImg& Source, std::span<double> Values, double Row) {
  const int rows = std::min<int>(Source.current_.Rows, current_.Rows);
  const std::int32_t columns = current_.Columns;
  const bool direct = &Source != this && Source.opened_ && opened_ && Source.current_.Columns == columns &&
                      columns > 0 && static_cast<std::size_t>(columns) <= Values.size() && Row >= 0 &&
                      Row <= rows - 1 && Row == std::floor(Row);
  if (!direct) {
    Source.ReadRow(Values, Row);
    WriteRow(Values, Row);
    return;
  }
  // Each side keeps its own run only: the source's held-back rows go out
  // before it is read, and this component reads nothing ahead meanwhile.
  Source.FlushRows();
  ahead_rows_ = 0;

  const auto count = static_cast<std::size_t>(columns);
  const auto row = static_cast<std::int32_t>(Row);
  const std::int64_t position = static_cast<std::int64_t>(row) * columns + kHeaderSize;
  std::size_t got = 0;
  const std::uint8_t* const raw = Source.RowAhead(row, rows, count, got);
  if (got < count) {
    // The read fails at the end of the file, after the columns before it;
    // the rows held back were written before this one was read.
    FlushRows();
    Source.PrepareReadTable();
    for (std::size_t c = 0; c < got; ++c) Values[c] = Source.read_table_[raw[c]];
    RaiseInOutError(io_code::kReadBeyondEof);
  }
  PrepareTransferTable(Source);
  // The first column whose value faults ends the row; most scalings have
  // no such value at all.
  std::size_t done = 0;
  if (transfer_any_fault_) {
    while (done < count && transfer_faults_[raw[done]] == 0) ++done;
  } else {
    done = count;
  }

  // A row that faults, or a file that refuses writing, goes out at once,
  // after the rows held back.
  if (done < count || !file_.CanWrite()) {
    FlushRows();
    row_bytes_.resize(std::max(row_bytes_.size(), count));
    MapBytes(transfer_bytes_, raw, row_bytes_.data(), done);
    if (done > 0) file_.WriteAllAt(position, row_bytes_.data(), done);
    if (done < count) RaiseWriteFault(transfer_faults_[raw[done]]);
    return;
  }
  // A row that follows the held-back ones joins them while the run has room;
  // anything else starts a run of its own.
  const bool joins = behind_bytes_ > 0 && row == behind_next_row_ && behind_bytes_ + count <= kRunBytes;
  if (!joins) FlushRows();
  if (behind_bytes_ == 0) behind_position_ = position;
  behind_.resize(std::max(behind_.size(), kRunBytes));
  std::uint8_t* const bytes = behind_.data() + behind_bytes_;
  MapBytes(transfer_bytes_, raw, bytes, count);
  behind_bytes_ += count;
  behind_next_row_ = row + 1;
  if (behind_bytes_ + count > kRunBytes) FlushRows();
}

// --- blank copy --------------------------------------------------------------

void TIdaImg::CreateBlankCopy(const std::string& NewFileName, bool HeaderOnly) {
  const std::string title = PadToWidth(CreditText + std::to_string(LocalYear()), 80);
  std::memcpy(header_.Title.data(), title.data(), header_.Title.size());

  TCursorKeeper cursor(messages_);
  messages_.SetCursor(TCursor::crHourGlass);
  if (status_ != imgValid) {
    ReportNoValidImage();
    return;
  }
  // Creating the copy over the image itself would destroy it.
  if (SameExistingFile(NewFileName, file_name_)) RaiseInOutError(io_code::kAccessDenied);

  const std::int32_t pixels = current_.Rows * current_.Columns;
  const std::vector<std::uint8_t> fill(HeaderOnly ? 0 : std::clamp(pixels, 0, kFillBlock), current_.MissingValue);
  TFile file(NewFileName, TFile::Mode::kCreate);
  const std::array<std::uint8_t, kHeaderSize> zeros {};
  file.WriteAt(0, zeros.data(), zeros.size());
  if (!HeaderOnly && pixels >= 1) {
    const std::int32_t blocks = (pixels - 1) / kFillBlock;
    const std::int32_t tail = (pixels - 1) % kFillBlock + 1;
    std::int64_t at = kHeaderSize;
    for (std::int32_t i = 0; i < blocks; ++i, at += kFillBlock) file.WriteAt(at, fill.data(), kFillBlock);
    file.WriteAt(at, fill.data(), static_cast<std::size_t>(tail));
  }
  for (const auto& field : HeaderFields()) {
    std::array<std::uint8_t, 80> bytes {};
    const int size = EncodeHeaderField(header_, field, bytes);
    file.WriteAt(field.offset, bytes.data(), static_cast<std::size_t>(size));
  }
  file.Close();
}

// --- georeferencing ----------------------------------------------------------

void TIdaImg::PixelToLonLat(double Column, double Row, double& Longitude, double& Latitude) {
  if (Column < 0 || Row < 0) {
    Longitude = -1.0;
    Latitude = -1.0;
    return;
  }
  const Real48 column = Real48::FromValue(Column);
  const Real48 row = Real48::FromValue(Row);
  Real48 latitude, longitude;
  const bool mapped = FpChecked([&] { return MapToLonLat(header_, row, column, latitude, longitude); });
  if (!mapped) {
    Longitude = Latitude = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  Longitude = longitude.Value();
  Latitude = latitude.Value();
}

void TIdaImg::ComputeExtent() {
  extent_error_.clear();
  auto clear = [this] {
    pixel_size_km_ = 0;
    min_lat_ = max_lat_ = min_lon_ = max_lon_ = 0;
  };
  const int rows = current_.Rows;
  const int columns = current_.Columns;
  // An image without pixels has no extent to derive.
  if (rows <= 0 || columns <= 0) {
    clear();
    return;
  }
  // An extent that cannot be derived leaves the image usable: the reason is
  // kept and the five values are 0.
  try {
    auto map = [this](double column, double row, double& lon, double& lat) {
      PixelToLonLat(column, row, lon, lat);
      if (std::isnan(lon) || std::isnan(lat)) throw Exception("A pixel of the extent has no position");
    };
    const int mid = (rows - 1) / 2;
    double lon_west, lat_west, lon_east, lat_east;
    map(0, mid, lon_west, lat_west);
    map(columns - 1, mid, lon_east, lat_east);
    const Extended size = FpChecked([&] {
      return Cosine(static_cast<Extended>(lat_east) / 180 * std::numbers::pi_v<Extended>) *
             ((static_cast<Extended>(lon_east) - lon_west) * 4000) / (columns * 36);
    });
    const float size_km = FpChecked([&] { return static_cast<float>(size); });

    const double corners[4][2] = {{0.0, 0.0}, {0.0, rows - 1.0}, {columns - 1.0, 0.0}, {columns - 1.0, rows - 1.0}};
    double lons[4], lats[4];
    for (int i = 0; i < 4; ++i) map(corners[i][0], corners[i][1], lons[i], lats[i]);

    pixel_size_km_ = size_km;
    min_lon_ = max_lon_ = lons[0];
    min_lat_ = max_lat_ = lats[0];
    for (int i = 1; i < 4; ++i) {
      if (lons[i] < min_lon_) min_lon_ = lons[i];
      if (lons[i] > max_lon_) max_lon_ = lons[i];
      if (lats[i] < min_lat_) min_lat_ = lats[i];
      if (lats[i] > max_lat_) max_lat_ = lats[i];
    }
  } catch (const Exception& e) {
    clear();
    extent_error_ = e.what();
  }
}

}  // namespace pentrel
