#include "pentrel/image/idaimg.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "pentrel/format/catalogue.h"
#include "pentrel/image/byte_stream.h"
#include "pentrel/image/bytemap.h"
#include "pentrel/image/row_runs.h"
#include "pentrel/platform/errors.h"

namespace pentrel {

struct RowRuns {
  RowReadAhead ahead;
  RowWriteBehind behind;
};

TIdaImg::TIdaImg(TMessages& messages) : messages_(&messages), runs_(std::make_unique<RowRuns>()) {}

TIdaImg::TIdaImg() : runs_(std::make_unique<RowRuns>()) {}

TIdaImg::~TIdaImg() {
  try {
    FlushRows();
  } catch (const Exception&) {
    // Nobody is left to be told; the rows before the failure are written.
  }
}  // the pixel handle closes with file_

void TIdaImg::Settle() {
  runs_->ahead.Forget();
  FlushRows();
}

void TIdaImg::FlushRows() { runs_->behind.Flush(file_); }

std::string TIdaImg::NoValidImageText() const {
  return "No valid image attached" + (invalid_reason_.empty() ? "" : " (" + invalid_reason_ + ")");
}

void TIdaImg::ReportNoValidImage() {
  if (messages_ == nullptr) throw InvalidImageError(NoValidImageText(), file_name_);
  if (!file_name_.empty()) messages_->ShowError(NoValidImageText());
}

void TIdaImg::ReportClosedImage() {
  static constexpr const char* kText = "Cannot perform this action on a closed image";
  if (messages_ == nullptr) throw Exception(kText);
  messages_->ShowError(kText);
}

std::unique_ptr<TIdaImg> OpenImage(const std::string& path) {
  auto image = std::make_unique<TIdaImg>();
  AttachImage(*image, path);
  return image;
}

void AttachImage(TIdaImg& image, const std::string& path) {
  OnFile(path, [&] { image.SetFileName(path); });
  if (image.Status() != TImgStatus::imgValid)
    throw InvalidImageError(image.NoValidImageText(), path);
}

void TIdaImg::SetFileName(const std::string& Value) {
  Settle();
  if (opened_) {
    file_.Close();
    opened_ = false;
  }
  file_name_ = Value;

  TFile file(Value, TFile::Mode::kRead);
  // Only a regular file is an image: a device such as /dev/zero would read
  // as a header of zeros, a FIFO would lose what it held.
  if (file.RegularFileSize() < 0) throw EInOutError(io_code::kAccessDenied, "not a regular file");
  std::array<std::uint8_t, kHeaderSize> block{};
  const std::size_t got = file.ReadAt(0, block.data(), block.size());
  header_ = DecodeHeader(block);
  stored_ = header_;
  georeference_ = Georeference(header_);
  invalid_reason_ = got < block.size() ? ShortHeaderProblem(static_cast<std::int64_t>(got))
                                       : JoinProblems(CatalogueProblems(header_));
  if (!invalid_reason_.empty()) {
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
    std::array<std::uint8_t, 80> bytes{};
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
  stored_.*Field = stored;
  ScalingChanged();
  WriteHeaderField(FieldNumber);
}

void TIdaImg::SetSlope(double NewValue) { SetScaling(&TIdaHeader::Slope, NewValue, 21); }

void TIdaImg::SetIntercept(double NewValue) { SetScaling(&TIdaHeader::Intercept, NewValue, 22); }

// --- pixel rows --------------------------------------------------------------

void TIdaImg::Open() { OpenPixels(false); }

void TIdaImg::OpenForReading() { OpenPixels(true); }

void TIdaImg::OpenPixels(bool only_reading) {
  Settle();
  if (status_ != TImgStatus::imgValid) {
    ReportNoValidImage();
    return;
  }
  if (opened_) return;
  // Reading and writing when allowed; a file the user may only read can
  // still be read, and writing to it is refused row by row.
  file_ = only_reading ? TFile(file_name_, TFile::Mode::kRead)
                       : TFile::OpenReadWriteOrRead(file_name_);
  opened_ = true;
  lost_ = {};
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
      product > std::int64_t{std::numeric_limits<std::int32_t>::max()} - kHeaderSize ||
      product < std::int64_t{std::numeric_limits<std::int32_t>::min()} - kHeaderSize) {
    throw ERangeError();
  }
  return product + kHeaderSize;
}

void TIdaImg::FillMissing(std::span<double> Values) const {
  const auto columns = static_cast<std::size_t>(std::max<int>(current_.Columns, 0));
  std::fill_n(Values.begin(), std::min(columns, Values.size()), -1.0);
  if (columns > Values.size()) throw ERangeError();
}

void TIdaImg::ReadRow(std::span<double> Values, double Row) { ReadRowOf(Values, Row, false); }

void TIdaImg::WriteRow(std::span<const double> Values, double Row) {
  WriteRowOf(Values, Row, false);
}

void TIdaImg::ReadRowOf(std::span<double> Values, double Row, bool MarkMissing) {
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

  const auto& values = MarkMissing ? scaling_.MarkedReadTable() : scaling_.ReadTable();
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

void TIdaImg::WriteRowOf(std::span<const double> Values, double Row, bool MissingMarked) {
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
  const std::size_t done = scaling_.EncodeRow(Values.first(std::min(count, Values.size())),
                                              row_bytes_.data(), fault, MissingMarked);
  // The columns before a fault are written, as they would be pixel by pixel.
  if (done > 0) file_.WriteAllAt(position, row_bytes_.data(), done);
  if (fault != WriteFault::kNone) RaiseWriteFault(fault);
  if (count > Values.size()) throw ERangeError();
}

void TIdaImg::TransferRow(TIdaImg& Source, std::span<double> Values, double Row) {
  const int rows = std::min<int>(Source.current_.Rows, current_.Rows);
  const std::int32_t columns = current_.Columns;
  const bool direct = &Source != this && Source.opened_ && opened_ &&
                      Source.current_.Columns == columns && columns > 0 &&
                      static_cast<std::size_t>(columns) <= Values.size() && Row >= 0 &&
                      Row <= rows - 1 && Row == std::floor(Row);
  if (!direct) {
    OnFile(Source.file_name_, [&] { Source.ReadRowOf(Values, Row, true); });
    transfer_.Prepare(Source.scaling_, scaling_);
    if (transfer_.LosesAny())
      CountLostValues(Values.first(std::min<std::size_t>(Values.size(), std::max(columns, 0))));
    WriteRowOf(Values, Row, true);
    return;
  }
  // Each side keeps its own run only: the source's held-back rows go out
  // before it is read, and this component reads nothing ahead meanwhile.
  Source.FlushRows();
  runs_->ahead.Forget();

  const auto count = static_cast<std::size_t>(columns);
  const auto row = static_cast<std::int32_t>(Row);
  const std::int64_t position = static_cast<std::int64_t>(row) * columns + kHeaderSize;
  std::size_t got = 0;
  const std::uint8_t* const raw = OnFile(
      Source.file_name_, [&] { return Source.runs_->ahead.Row(Source.file_, row, rows, count, got); });
  if (got < count) {
    // The read fails at the end of the file, after the columns before it;
    // the rows held back were written before this one was read.
    FlushRows();
    const auto& values = Source.scaling_.MarkedReadTable();
    for (std::size_t c = 0; c < got; ++c) Values[c] = values[raw[c]];
    OnFile(Source.file_name_, [] { RaiseInOutError(io_code::kReadBeyondEof); });
  }
  transfer_.Prepare(Source.scaling_, scaling_);
  // The first column whose value faults ends the row.
  const std::size_t done = transfer_.FirstFault(raw, count);
  // The valid pixels that become missing, counted in the same pass.
  transfer_.CountLosses(raw, done, lost_);

  // A row that faults, or a file that refuses writing, goes out at once,
  // after the rows held back.
  if (done < count || !file_.CanWrite()) {
    row_bytes_.resize(std::max(row_bytes_.size(), count));
    MapBytes(transfer_.Bytes(), raw, row_bytes_.data(), done);
    FlushRows();
    if (done > 0) file_.WriteAllAt(position, row_bytes_.data(), done);
    if (done < count) RaiseWriteFault(transfer_.Fault(raw[done]));
    return;
  }
  // A row that follows the held-back ones joins them while the run has room;
  // anything else starts a run of its own.
  RowWriteBehind& behind = runs_->behind;
  MapBytes(transfer_.Bytes(), raw, behind.Reserve(file_, row, position, count), count);
  behind.Commit(file_, row, count);
}

TLostPixels TIdaImg::StreamPixelsTo(TFile& Target, const TIdaHeader& TargetHeader,
                                    const std::function<void(int row)>& RowStarts,
                                    bool TwoThreads) {
  Settle();
  // The target's scaling as a component attached to the target takes it
  // from the header it reads there.
  const auto block = EncodeHeaderBlock(TargetHeader);
  TIdaHeader seen = DecodeHeader(block);
  ApplyTypeDefaults(seen);
  PixelScaling target;
  target.Reset(seen);
  TransferTable table;
  table.Prepare(scaling_, target);
  TLostPixels lost;
  StreamRows(file_, file_name_, Target, current_.Rows, current_.Columns, table, lost, RowStarts,
             TwoThreads);
  return lost;
}

void TIdaImg::CountLostValues(std::span<const double> Values) {
  // NaN marks a pixel outside the source's valid range.
  for (const double value : Values) {
    if (std::isnan(value)) continue;
    ++lost_.valid;
    const PixelScaling::Quotient q = scaling_.QuotientOf(value);
    if (q.fault != WriteFault::kNone) continue;
    switch (scaling_.BeyondRange(q.value)) {
      case PixelScaling::Beyond::kBelow:
        ++lost_.below;
        break;
      case PixelScaling::Beyond::kAbove:
        ++lost_.above;
        break;
      case PixelScaling::Beyond::kNone:
        break;
    }
  }
}

// --- georeferencing ----------------------------------------------------------

void TIdaImg::PixelToLonLat(double Column, double Row, double& Longitude, double& Latitude) {
  const auto position = georeference_.PixelToLonLat(Column, Row);
  if (!position) {
    // The projection's own line, where it has one, on the console; it
    // raises where there is no console to write it to.
    if (messages_ != nullptr && !georeference_.NoPositionLine().empty())
      messages_->ConsoleLine(std::string(georeference_.NoPositionLine()));
    Longitude = Latitude = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  Longitude = position->longitude;
  Latitude = position->latitude;
}

void TIdaImg::ComputeExtent() {
  // An extent that cannot be derived leaves the image usable: the reason is
  // kept and the five values are 0.
  extent_error_.clear();
  extent_ = {};
  has_extent_ = false;
  if (!HasMapping(current_.Projection) || current_.Rows <= 0 || current_.Columns <= 0) return;
  try {
    bool line_shown = false;
    extent_ = pentrel::ComputeExtent(
        current_.Rows, current_.Columns, [this, &line_shown](double column, double row) {
          const PixelPlace place = LocatePixel(column, row);
          // The projection's own line, as PixelToLonLat shows it, once for
          // the first pixel out of its reach.
          if (messages_ != nullptr && !place.position &&
              place.reason == "beyond the projection's reach" && !line_shown &&
              !georeference_.NoPositionLine().empty()) {
            line_shown = true;
            messages_->ConsoleLine(std::string(georeference_.NoPositionLine()));
          }
          return place.position;
        });
    has_extent_ = true;
  } catch (const Exception& e) {
    extent_ = {};
    extent_error_ = e.what();
  }
}

}  // namespace pentrel
