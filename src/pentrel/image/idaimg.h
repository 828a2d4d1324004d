// TIdaImg: one IDA image file. Assigning FileName attaches a file: its header
// is read, checked against the catalogues, given the type's default scaling
// and kept; the extent is derived from the georeferencing. The component then
// reads and writes pixel rows as physical values, writes single header fields
// back, and creates blank copies.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pentrel/format/header.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/messages.h"

namespace pentrel {

enum TImgStatus : std::uint8_t { imgNone = 0, imgValid = 1, imgInvalid = 2 };

inline constexpr const char* CreditText = "Qev/Marlavent 1994-";

// `Source` cut or padded with blanks to exactly `Width` characters; empty for
// a width of 0 or less.
std::string PadToWidth(const std::string& Source, int Width);

class TIdaImg {
 public:
  // `messages` shows the component's two report messages and the hourglass.
  explicit TIdaImg(TMessages& messages);
  // Writes rows still held back, as far as it can, and closes a pixel handle
  // that is still open.
  ~TIdaImg();
  TIdaImg(const TIdaImg&) = delete;
  TIdaImg& operator=(const TIdaImg&) = delete;

  // --- attaching -----------------------------------------------------------
  const std::string& GetFileName() const { return file_name_; }
  void SetFileName(const std::string& Value);
  TImgStatus Status() const { return status_; }
  bool Opened() const { return opened_; }

  // The header as read by the most recent attach (type defaults applied when
  // accepted), and the current values taken from the last accepted header.
  const TIdaHeader& HeaderRecord() const { return header_; }
  const TIdaHeader& Current() const { return current_; }

  double GetSlope() const { return current_.Slope.Value(); }
  double GetIntercept() const { return current_.Intercept.Value(); }

  void ReportNoValidImage();
  void ReportClosedImage();

  // --- header write-back ---------------------------------------------------
  void WriteHeaderField(std::uint8_t FieldNumber);
  void SetSlope(double NewValue);
  void SetIntercept(double NewValue);

  // --- pixel rows ----------------------------------------------------------
  void Open();
  void Close();
  // `Values` holds entries 0 .. its upper index; entry c belongs to column c.
  void ReadRow(std::span<double> Values, double Row);
  void WriteRow(std::span<const double> Values, double Row);
  // Source.ReadRow(Values, Row) followed by WriteRow(Values, Row), with the
  // same bytes in this file and the same messages and errors at the same
  // columns, but through one raw-to-raw table when both images are open,
  // equally wide and the row is a whole number that both accept. `Values`
  // is the scratch row of the two calls; on that fast way it is not filled.
  // Consecutive rows move in runs: the source reads ahead up to 256 KiB of
  // rows, and this component holds written rows back up to 256 KiB, writing
  // them before any other of its operations, before an error is raised, and
  // in FlushRows.
  void TransferRow(TIdaImg& Source, std::span<double> Values, double Row);
  // Writes the rows that TransferRow holds back.
  void FlushRows();

  // --- blank copy ----------------------------------------------------------
  void CreateBlankCopy(const std::string& NewFileName, bool HeaderOnly);

  // --- georeferencing ------------------------------------------------------
  // Longitude and latitude in degrees of a pixel position, mapped with the
  // header record. Negative positions give (-1, -1); a position the
  // projection cannot reach gives NaN in both.
  void PixelToLonLat(double Column, double Row, double& Longitude, double& Latitude);
  // Derives PixelSizeKm and the corner bounding box from the current header.
  void ComputeExtent();

  float PixelSizeKm() const { return pixel_size_km_; }
  double MinLat() const { return min_lat_; }
  double MaxLat() const { return max_lat_; }
  double MinLon() const { return min_lon_; }
  double MaxLon() const { return max_lon_; }
  // Why the extent of the attached image could not be derived; empty when
  // it was.
  const std::string& ExtentError() const { return extent_error_; }

 private:
  struct TWriteEntry {
    std::uint64_t key;
    std::uint8_t kind;  // 0 empty, 1 byte, 2 invalid, 3 zero divide, 4 overflow
    std::uint8_t byte;
  };

  void ScalingChanged();
  // SetSlope and SetIntercept: the field of the current values and of the
  // header record, and its number for the write-back.
  void SetScaling(Real48 TIdaHeader::*Field, double NewValue, std::uint8_t FieldNumber);
  // Rows held back are written and rows read ahead forgotten before any
  // other operation on the component.
  void Settle();
  const std::uint8_t* RowAhead(std::int32_t row, std::int32_t rows, std::size_t columns, std::size_t& got);
  void PrepareTransferTable(TIdaImg& Source);
  [[noreturn]] static void RaiseWriteFault(std::uint8_t kind);
  void ClearWriteCache();
  void PrepareReadTable();
  TWriteEntry ComputeWriteEntry(double value) const;
  const TWriteEntry& WriteEntryFor(double value);
  std::int64_t RowPosition(double Row) const;
  void FillMissing(std::span<double> Values) const;

  TMessages& messages_;
  bool opened_ = false;
  TFile file_;
  TIdaHeader header_;
  std::string file_name_;
  TImgStatus status_ = imgNone;
  float pixel_size_km_ = 0;
  double min_lat_ = 0, max_lat_ = 0, min_lon_ = 0, max_lon_ = 0;
  std::string extent_error_;
  TIdaHeader current_;

  // Scaling caches; they depend only on the current scaling and range.
  bool read_table_ready_ = false;
  std::array<double, 256> read_table_ {};
  std::vector<TWriteEntry> write_cache_;
  std::size_t write_cache_used_ = 0;
  std::vector<std::uint8_t> row_bytes_;
  // Raw byte of a source image to the byte written here, valid for the
  // source and the two scalings it was made with.
  std::uint64_t scaling_epoch_ = 0;
  const TIdaImg* transfer_source_ = nullptr;
  std::uint64_t transfer_source_epoch_ = 0, transfer_epoch_ = 0;
  // Rows read ahead (complete rows from ahead_first_) and rows held back.
  std::vector<std::uint8_t> ahead_;
  std::int32_t ahead_first_ = 0, ahead_rows_ = 0;
  std::vector<std::uint8_t> behind_;
  std::int64_t behind_position_ = 0;
  std::int32_t behind_next_row_ = 0;
  std::size_t behind_bytes_ = 0;
  std::array<std::uint8_t, 256> transfer_bytes_ {};
  std::array<std::uint8_t, 256> transfer_faults_ {};  // the fault's kind, or 0
  bool transfer_any_fault_ = false;
};

}  // namespace pentrel
