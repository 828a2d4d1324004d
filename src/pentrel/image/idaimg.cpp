#include "pentrel/image/idaimg.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "pentrel/format/catalogue.h"
#include "pentrel/image/bytemap.h"
#include "pentrel/platform/errors.h"
#include "pentrel/projection/projection.h"
#include "pentrel/projection/projmath.h"

namespace pentrel {

TIdaImg::TIdaImg(TMessages& messages) : messages_(messages) {}

TIdaImg::~TIdaImg() {
  try {
    FlushRows();
  } catch (const Exception&) {
    // Nobody is left to be told; the rows before the failure are written.
  }
}  // the pixel handle closes with file_

void TIdaImg::Settle() {
  ahead_.Forget();
  FlushRows();
}

void TIdaImg::FlushRows() { behind_.Flush(file_); }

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
    status_ = TImgStatus::imgInvalid;
  } else {
    status_ = TImgStatus::imgValid;
    ApplyTypeDefaults(header_);
  }
  file.Close();
  if (status_ != TImgStatus::imgValid) return;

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
  if (status_ != TImgStatus::imgValid) {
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
  if (status_ != TImgStatus::imgValid) {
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
  if (status_ != TImgStatus::imgValid || !opened_) return;
  file_.Close();
  opened_ = false;
}

void TIdaImg::ScalingChanged() { scaling_.Reset(current_); }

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

  const auto& values = scaling_.ReadTable();
  const auto count = static_cast<std::size_t>(columns);
  row_bytes_.resize(std::max(row_bytes_.size(), count));
  const std::size_t got = file_.ReadAt(position, row_bytes_.data(), count);
  const std::size_t stored = std::min({got, count, Values.size()});
  for (std::size_t c = 0; c < stored; ++c) Values[c] = values[row_bytes_[c]];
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
  row_bytes_.resize(std::max(row_bytes_.size(), count));
  WriteFault fault = WriteFault::kNone;
  const std::size_t done = scaling_.EncodeRow(Values.first(std::min(count, Values.size())), row_bytes_.data(), fault);
  // The columns before a fault are written, as they would be pixel by pixel.
  if (done > 0) file_.WriteAllAt(position, row_bytes_.data(), done);
  if (fault != WriteFault::kNone) RaiseWriteFault(fault);
  if (count > Values.size()) throw ERangeError();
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
  ahead_.Forget();

  const auto count = static_cast<std::size_t>(columns);
  const auto row = static_cast<std::int32_t>(Row);
  const std::int64_t position = static_cast<std::int64_t>(row) * columns + kHeaderSize;
  std::size_t got = 0;
  const std::uint8_t* const raw = Source.ahead_.Row(Source.file_, row, rows, count, got);
  if (got < count) {
    // The read fails at the end of the file, after the columns before it;
    // the rows held back were written before this one was read.
    FlushRows();
    const auto& values = Source.scaling_.ReadTable();
    for (std::size_t c = 0; c < got; ++c) Values[c] = values[raw[c]];
    RaiseInOutError(io_code::kReadBeyondEof);
  }
  transfer_.Prepare(Source.scaling_, scaling_);
  // The first column whose value faults ends the row.
  const std::size_t done = transfer_.FirstFault(raw, count);

  // A row that faults, or a file that refuses writing, goes out at once,
  // after the rows held back.
  if (done < count || !file_.CanWrite()) {
    FlushRows();
    row_bytes_.resize(std::max(row_bytes_.size(), count));
    MapBytes(transfer_.Bytes(), raw, row_bytes_.data(), done);
    if (done > 0) file_.WriteAllAt(position, row_bytes_.data(), done);
    if (done < count) RaiseWriteFault(transfer_.Fault(raw[done]));
    return;
  }
  // A row that follows the held-back ones joins them while the run has room;
  // anything else starts a run of its own.
  std::uint8_t* const bytes = behind_.Reserve(file_, row, position, count);
  MapBytes(transfer_.Bytes(), raw, bytes, count);
  behind_.Commit(file_, row, count);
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
