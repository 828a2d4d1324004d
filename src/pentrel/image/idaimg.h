// TIdaImg: one IDA image file. Assigning FileName attaches a file: its header
// is read, checked against the catalogues, given the type's default scaling
// and kept; the extent is derived from the georeferencing. The component then
// reads and writes pixel rows as physical values, writes single header fields
// back, and creates blank copies (blank_copy.cpp). The tables between bytes
// and values are in scaling.h, the runs of rows over the file in row_runs.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pentrel/format/header.h"
#include "pentrel/image/scaling.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/messages.h"
#include "pentrel/projection/extent.h"

namespace pentrel {

// imgNone until a file has been attached; imgInvalid for a file too short for
// a header or whose header the catalogues refuse.
enum class TImgStatus : std::uint8_t { imgNone, imgValid, imgInvalid };

// The rows a component reads ahead and holds back (row_runs.h).
struct RowRuns;

// `Source` cut or padded with blanks to exactly `Width` characters; empty for
// a width of 0 or less.
std::string PadToWidth(const std::string& Source, int Width);

// A file that does not attach as a valid image: "No valid image attached"
// and why, such as "No valid image attached (projection 1 is not in the
// catalogue)", concerning the file.
class InvalidImageError : public FileError {
 public:
  using FileError::FileError;
};

class TIdaImg {
 public:
  // `messages` shows the component's two report messages and the
  // projection's line on a position it cannot map.
  explicit TIdaImg(TMessages& messages);
  // A component that shows nothing: its two reports raise instead
  // (InvalidImageError, and an Exception for a closed image), and a
  // position without a place is NaN and nothing more.
  TIdaImg();
  // Writes rows still held back, as far as it can, and closes a pixel handle
  // that is still open.
  ~TIdaImg();
  TIdaImg(const TIdaImg&) = delete;
  TIdaImg& operator=(const TIdaImg&) = delete;

  // --- attaching -----------------------------------------------------------
  const std::string& GetFileName() const { return file_name_; }
  // Attaches the file: reads its header, applies the type defaults and
  // derives the extent. Raises an EInOutError when the file cannot be read
  // or is not a regular file ("not a regular file"); the caller names it.
  void SetFileName(const std::string& Value);
  TImgStatus Status() const { return status_; }
  bool Opened() const { return opened_; }

  // The header as read by the most recent attach (type defaults applied when
  // accepted), and the current values taken from the last accepted header.
  const TIdaHeader& HeaderRecord() const { return header_; }
  // The header's fields as the file holds them, before any type default:
  // a type-200 image's Decimals of 0 stays 0 here.
  const TIdaHeader& StoredHeader() const { return stored_; }
  const TIdaHeader& Current() const { return current_; }

  double GetSlope() const { return current_.Slope.Value(); }
  double GetIntercept() const { return current_.Intercept.Value(); }

  // Why the attached file is not a valid image: a file too short for a
  // header, an image type or projection the catalogues refuse ("projection
  // 1 is not in the catalogue"), "; " between two; empty for a valid image.
  const std::string& InvalidReason() const { return invalid_reason_; }
  // "No valid image attached", followed by the InvalidReason in brackets
  // where there is one.
  std::string NoValidImageText() const;
  // Show NoValidImageText (nothing when no file was ever named) and "Cannot
  // perform this action on a closed image" through the messages; without
  // messages they raise InvalidImageError and Exception.
  void ReportNoValidImage();
  void ReportClosedImage();

  // --- header write-back ---------------------------------------------------
  void WriteHeaderField(std::uint8_t FieldNumber);
  void SetSlope(double NewValue);
  void SetIntercept(double NewValue);

  // --- pixel rows ----------------------------------------------------------
  // Opens the pixel handle for reading and writing, or for reading alone
  // where writing is refused (no permission, a read-only file system).
  void Open();
  // Opens the pixel handle for reading alone, for an image that is only
  // read (the input of a conversion): it opens wherever the file can be
  // read, and writing a row to it fails with "File access denied".
  void OpenForReading();
  void Close();
  // `Values` holds entries 0 .. its upper index; entry c belongs to column c.
  void ReadRow(std::span<double> Values, double Row);
  void WriteRow(std::span<const double> Values, double Row);
  // Moves row `Row` of `Source` into this image as a conversion does: like
  // Source.ReadRow(Values, Row) followed by WriteRow(Values, Row), except
  // that a pixel outside the source's valid range is written as this
  // image's MissingValue, whatever this image's scaling makes of -1.0. The
  // same messages and errors come at the same columns. When both images are
  // open, equally wide and the row is a whole number that both accept, the
  // row goes through one raw-to-raw table and `Values`, the scratch row, is
  // not filled; otherwise `Values` receives the row with NaN for the
  // missing pixels. Consecutive rows move in runs: the source reads up to
  // 512 KiB of whole rows at once, and this component holds written rows
  // back up to 256 KiB, writing them before any other of its operations,
  // before an error is raised, and in FlushRows. A source file cut short
  // while its rows are read ahead fails as a short file does: "Read beyond
  // end of file", after the columns the file still holds, at the first row
  // read after the cut or at the last row of the run read before it (rows
  // of that run before it are taken as they were read). An input/output
  // error of reading the source concerns the source's file (its Path), one
  // of writing this image names no file.
  void TransferRow(TIdaImg& Source, std::span<double> Values, double Row);
  // Writes the rows that TransferRow holds back.
  void FlushRows();
  // Moves every pixel of this image, which is open, into `Target`, the
  // open file of an image with the same rows and columns whose header is
  // `TargetHeader`: each byte at its own offset, as TransferRow writes it
  // into a component attached to that file, read and written in large
  // page-aligned chunks (byte_stream.h). `RowStarts` is called with each
  // row's number, in order, before the row is written; with `TwoThreads`
  // a second thread moves every other chunk. Returns the valid
  // pixels moved and those written as missing, counted as LostPixels
  // counts them. Faults and a file cut short fail as with TransferRow row
  // after row, except that of the row in which a cut source ends the bytes
  // before the chunk of the end may be written; an error of reading
  // concerns this image's file, one of writing names no file.
  TLostPixels StreamPixelsTo(TFile& Target, const TIdaHeader& TargetHeader,
                             const std::function<void(int row)>& RowStarts,
                             bool TwoThreads = false);
  // The sources' valid pixels that TransferRow wrote as missing since this
  // image was opened, their value lying beyond this image's range, and the
  // sources' valid pixels it moved meanwhile. Counted as the rows move, and
  // only while a source's scaling can lose a valid pixel under this one:
  // all 0 when none could be lost.
  const TLostPixels& LostPixels() const { return lost_; }

  // --- blank copy ----------------------------------------------------------
  void CreateBlankCopy(const std::string& NewFileName, bool HeaderOnly);

  // --- georeferencing ------------------------------------------------------
  // Longitude and latitude in degrees of a pixel position, mapped with the
  // header record. Negative positions give (-1, -1); a position the
  // projection cannot reach gives NaN in both, after the projection's line
  // on the console of the messages.
  void PixelToLonLat(double Column, double Row, double& Longitude, double& Latitude);
  // The place of a pixel position, or why it has none (Georeference::Locate
  // with the header record). Shows nothing on the console.
  PixelPlace LocatePixel(double Column, double Row) const {
    return georeference_.Locate(Column, Row);
  }
  // The georeferencing of the header record, for positions of many pixels
  // at once (Georeference::GridToLonLat).
  const Georeference& PixelGeoreference() const { return georeference_; }
  // Derives PixelSizeKm and the corner bounding box from the current header.
  // An image whose projection has no mapping, or without pixels, has no
  // extent: HasExtent is false, the five values 0 and ExtentError empty. A
  // corner or middle-row end without a position leaves the extent to the
  // pixels that have one (see pentrel::ComputeExtent); where none has,
  // the extent is unavailable: ExtentError "No pixel of the image has a
  // position".
  void ComputeExtent();
  // True when the attached image has an extent.
  bool HasExtent() const { return has_extent_; }

  float PixelSizeKm() const { return extent_.pixel_size_km; }
  double MinLat() const { return extent_.min_lat; }
  double MaxLat() const { return extent_.max_lat; }
  double MinLon() const { return extent_.min_lon; }
  double MaxLon() const { return extent_.max_lon; }
  // Why the extent of the attached image could not be derived; empty when
  // it was.
  const std::string& ExtentError() const { return extent_error_; }

 private:
  void OpenPixels(bool only_reading);
  void ScalingChanged();
  // SetSlope and SetIntercept: the field of the current values and of the
  // header record, and its number for the write-back.
  void SetScaling(Real48 TIdaHeader::*Field, double NewValue, std::uint8_t FieldNumber);
  // Rows held back are written and rows read ahead forgotten before any
  // other operation on the component.
  void Settle();
  // ReadRow, with NaN instead of -1.0 for bytes outside the valid range
  // when `MarkMissing`; WriteRow, with NaN written as MissingValue when
  // `MissingMarked`.
  void ReadRowOf(std::span<double> Values, double Row, bool MarkMissing);
  void WriteRowOf(std::span<const double> Values, double Row, bool MissingMarked);
  std::int64_t RowPosition(double Row) const;
  // Adds a row of source values (NaN for missing) to lost_.
  void CountLostValues(std::span<const double> Values);
  void FillMissing(std::span<double> Values) const;

  TMessages* messages_ = nullptr;
  bool opened_ = false;
  TFile file_;
  TIdaHeader header_;
  TIdaHeader stored_;  // header_ before the type defaults
  std::string file_name_;
  TImgStatus status_ = TImgStatus::imgNone;
  std::string invalid_reason_;
  // The header record's pixel grid on its projection.
  Georeference georeference_{header_};
  Extent extent_;
  bool has_extent_ = false;
  std::string extent_error_;
  TIdaHeader current_;

  PixelScaling scaling_;  // of current_
  std::vector<std::uint8_t> row_bytes_;
  // The bytes written here for the raw bytes of the last source of
  // TransferRow.
  TransferTable transfer_;
  std::unique_ptr<RowRuns> runs_;
  TLostPixels lost_;
};

// The one way in for a caller that reads an image: the component attached
// to `path`, or an error naming the file: its input/output error, or
// InvalidImageError with the reason ("No valid image attached (projection 1
// is not in the catalogue)"). The component shows nothing; it raises.
std::unique_ptr<TIdaImg> OpenImage(const std::string& path);

// Attaches `image` to `path` as OpenImage does, raising what OpenImage
// raises, for a component the caller keeps.
void AttachImage(TIdaImg& image, const std::string& path);

}  // namespace pentrel
