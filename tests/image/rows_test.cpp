// Pixel rows: opening, row numbers, the conversion of raw bytes to physical
// values and back, buffer limits and file errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <vector>

#include "pentrel/image/bytemap.h"
#include "image_fixture.h"

namespace {

using pentrel::TIdaImg;

class RowsTest : public ImageTest {
 protected:
  // Opens `img` on a type-10 image of 5 rows × 4 columns.
  void OpenType10(TIdaImg& img) {
    img.SetFileName(Type10("a.img", 5, 4));
    img.Open();
    ASSERT_TRUE(img.Opened());
  }
  // Raw value of pixel (r, c) of the type-10 image.
  static double Raw(int r, int c) { return (r * 16 + c) % 256; }
  std::vector<double> RowOf(int r) const {
    std::vector<double> v;
    for (int c = 0; c < 4; ++c) v.push_back(Raw(r, c));
    return v;
  }
};

TEST_F(RowsTest, ReadRowRoundsTheRowNumberHalfToEven) {
  TIdaImg img(messages);
  OpenType10(img);
  const std::vector<double> missing(4, -1.0);
  const struct {
    double row;
    std::vector<double> expected;
  } cases[] = {
      {0, RowOf(0)},   {2.5, RowOf(2)}, {3.5, RowOf(4)}, {-0.5, RowOf(0)},
      {4.4, RowOf(4)}, {-0.6, missing}, {5, missing},    {1e6, missing},
  };
  for (const auto& c : cases) {
    std::vector<double> values(4, 99.0);
    img.ReadRow(values, c.row);
    EXPECT_EQ(values, c.expected) << "row " << c.row;
  }
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(RowsTest, WriteRowTestsTheUnroundedRowNumber) {
  TIdaImg img(messages);
  OpenType10(img);
  const auto before = testkit::ReadBytes(dir.file("a.img"));
  const std::vector<double> values{7, 7, 7, 7};
  for (double refused : {-0.5, 4.4, 5.0, -1.0}) img.WriteRow(values, refused);
  EXPECT_EQ(testkit::ReadBytes(dir.file("a.img")), before);
  img.WriteRow(values, 3.5);  // accepted, rounded to row 4
  const auto after = testkit::ReadBytes(dir.file("a.img"));
  EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + 512 + 16, after.end()),
            std::vector<std::uint8_t>(4, 7));
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(RowsTest, ReadRowGivesThePhysicalValueWithinTheValidRange) {
  // Type 12: range 0..253, slope and intercept the Real48 values nearest to
  // 0.008 and -1.006, so raw x slope + intercept is not a short decimal; the
  // values are the exact sums rounded to a double, worked out in rational
  // arithmetic. Type 13: range 2..253, slope 1/256, intercept -0.3203125,
  // all exact in binary. Type 0: range 0..255, slope 1. Outside the range -1.
  const struct {
    int type, raw;
    double value;
  } kCases[] = {
      {12, 0, -1.0059999999994034},
      {12, 2, -0.9899999999994122},
      {12, 100, -0.20599999999984675},
      {12, 126, 0.0020000000000379714},
      {12, 253, 1.0179999999994749},
      {12, 254, -1},
      {12, 255, -1},
      {13, 0, -1},
      {13, 1, -1},
      {13, 2, -0.3125},
      {13, 128, 0.1796875},
      {13, 253, 0.66796875},
      {13, 254, -1},
      {0, 0, 0},
      {0, 77, 77},
      {0, 255, 255},
  };
  for (int type : {12, 13, 0}) {
    testkit::TestImage s;
    s.image_type = type;
    s.Raster(1, 256, [](int, int c) { return c; });
    TIdaImg img(messages);
    img.SetFileName(testkit::WriteImage(dir.file("t.img"), s));
    img.Open();
    std::vector<double> values(256);
    img.ReadRow(values, 0);
    for (const auto& c : kCases) {
      if (c.type != type) continue;
      EXPECT_EQ(values[static_cast<std::size_t>(c.raw)], c.value)
          << "type " << type << " raw " << c.raw;
    }
    img.Close();
  }
}

TEST_F(RowsTest, WriteRowValueEdges) {
  // Slope 1, intercept 0, range 0..253, missing 254.
  TIdaImg img(messages);
  OpenType10(img);
  const struct {
    double value;
    int raw;
  } cases[] = {
      {2.5, 2},     {3.5, 4},    {253.0, 253}, {0.0, 0},     {-0.0, 0},        {252.5, 252},
      {253.4, 254}, {-0.3, 254}, {-1.0, 254},  {1e300, 254}, {-INFINITY, 254}, {INFINITY, 254},
  };
  for (const auto& c : cases) {
    img.WriteRow(std::vector<double>(4, c.value), 1);
    EXPECT_EQ(testkit::ReadBytes(dir.file("a.img"))[512 + 4], c.raw) << c.value;
  }
}

TEST_F(RowsTest, ManyDistinctValuesGiveThePerPixelBytes) {
  // A row of 9000 distinct values (more than the write cache keeps at once),
  // written twice, against the per-pixel rule computed here: v = (value -
  // intercept) / slope in extended precision, rounded to double; out of
  // 0..253 gives 254, otherwise v rounded half to even.
  testkit::TestImage s;
  s.image_type = 12;
  s.Raster(1, 9000, [](int, int) { return 0; });
  TIdaImg img(messages);
  img.SetFileName(testkit::WriteImage(dir.file("a.img"), s));
  img.Open();
  std::vector<double> values(9000);
  for (std::size_t c = 0; c < values.size(); ++c)
    values[c] = -1.1 + 0.00026 * static_cast<double>(c);
  const long double slope = img.GetSlope(), intercept = img.GetIntercept();
  for (int pass = 0; pass < 2; ++pass) {
    img.WriteRow(values, 0);
    const auto bytes = testkit::ReadBytes(dir.file("a.img"));
    for (std::size_t c = 0; c < values.size(); ++c) {
      const double v = static_cast<double>((values[c] - intercept) / slope);
      const int expected = (v < 0 || v > 253) ? 254 : static_cast<int>(std::nearbyint(v));
      ASSERT_EQ(bytes[512 + c], expected) << "column " << c << " pass " << pass;
    }
  }
}

TEST_F(RowsTest, MissingMarkerBecomesValidWhenTheScalingReachesIt) {
  // Type 200 with slope 0.5 and intercept -1: -1.0 lies at raw 0, which is
  // in the range 0..253.
  testkit::TestImage s;
  s.image_type = 200;
  s.slope = 0.5;
  s.intercept = -1;
  s.Raster(1, 2, [](int, int) { return 9; });
  TIdaImg img(messages);
  img.SetFileName(testkit::WriteImage(dir.file("a.img"), s));
  img.Open();
  img.WriteRow(std::vector<double>{-1.0, 100.0}, 0);
  const auto bytes = testkit::ReadBytes(dir.file("a.img"));
  EXPECT_EQ(bytes[512], 0);
  EXPECT_EQ(bytes[513], 202);
}

TEST_F(RowsTest, ScalingChangesWhileOpenTakeEffectAtOnce) {
  TIdaImg img(messages);
  OpenType10(img);
  std::vector<double> values(4);
  img.WriteRow(std::vector<double>(4, 100.0), 0);
  img.SetSlope(2);
  img.SetIntercept(10);
  img.WriteRow(std::vector<double>(4, 100.0), 1);
  img.ReadRow(values, 0);
  EXPECT_EQ(values, std::vector<double>(4, 210.0));
  const auto bytes = testkit::ReadBytes(dir.file("a.img"));
  EXPECT_EQ(bytes[512 + 4], 45);
}

TEST_F(RowsTest, ZeroSlopeFailsAtTheFirstColumnWritingNothing) {
  TIdaImg img(messages);
  OpenType10(img);
  img.SetSlope(0);
  const auto before = testkit::ReadBytes(dir.file("a.img"));
  EXPECT_EQ(ErrorText([&] {
              img.WriteRow(std::vector<double>{5, 0, 0, 0}, 0);
            }),
            "Floating point division by zero");
  EXPECT_EQ(ErrorText([&] {
              img.WriteRow(std::vector<double>{0, 5, 5, 5}, 0);
            }),
            "Invalid floating point operation");
  EXPECT_EQ(testkit::ReadBytes(dir.file("a.img")), before);
  EXPECT_TRUE(img.Opened());
}

TEST_F(RowsTest, AFaultAfterTheFirstColumnKeepsTheColumnsBeforeIt) {
  // A slope near the smallest Real48 makes 1e300 overflow a double, while
  // 5 is merely out of range.
  TIdaImg img(messages);
  OpenType10(img);
  img.SetSlope(3e-39);
  EXPECT_EQ(ErrorText([&] {
              img.WriteRow(std::vector<double>{5, 1e300, 5, 5}, 0);
            }),
            "Floating point overflow");
  const auto bytes = testkit::ReadBytes(dir.file("a.img"));
  EXPECT_EQ(bytes[512], 254);
  EXPECT_EQ(bytes[513], 1);  // untouched
}

TEST_F(RowsTest, ClosedImage) {
  TIdaImg img(messages);
  img.SetFileName(Type10("a.img", 2, 3));
  const auto before = testkit::ReadBytes(dir.file("a.img"));
  std::vector<double> values(5, 8.0);
  img.ReadRow(values, 0);
  EXPECT_EQ(values, (std::vector<double>{-1, -1, -1, 8, 8}));
  img.WriteRow(values, 0);
  img.Close();  // never opened: nothing happens, nothing shown
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Cannot perform this action on a closed image",
                                                  "Cannot perform this action on a closed image"}));
  EXPECT_EQ(testkit::ReadBytes(dir.file("a.img")), before);

  img.Open();
  img.Open();
  img.Close();
  EXPECT_FALSE(img.Opened());
}

TEST_F(RowsTest, OpenNeedsAValidImage) {
  testkit::TestImage bad;
  bad.image_type = 5;
  TIdaImg img(messages);
  img.SetFileName(testkit::WriteImage(dir.file("bad.img"), bad));
  img.Open();
  EXPECT_FALSE(img.Opened());
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "No valid image attached (image type 5 is not in the catalogue)"});
}

TEST_F(RowsTest, ShortFileFailsAtTheRowThatRunsPastTheEnd) {
  testkit::TestImage s;
  s.image_type = 10;
  s.Raster(3, 4, [](int r, int c) { return r * 4 + c; });
  s.pixels.resize(10);  // the last row has 2 of its 4 bytes
  TIdaImg img(messages);
  img.SetFileName(testkit::WriteImage(dir.file("a.img"), s));
  img.Open();
  std::vector<double> values(4, 0.0);
  img.ReadRow(values, 1);
  EXPECT_EQ(values, (std::vector<double>{4, 5, 6, 7}));
  EXPECT_EQ(ErrorText([&] { img.ReadRow(values, 2); }), "Read beyond end of file");
  EXPECT_EQ(values[0], 8);
  EXPECT_EQ(values[1], 9);
}

class WideRowTest : public RowsTest {
 protected:
  // An image of 10002 columns; `pixels` bytes of raster.
  std::string Wide(std::size_t pixels) {
    testkit::TestImage s;
    s.image_type = 10;
    s.Raster(1, 10002, [](int, int c) { return c % 200; });
    s.pixels.resize(pixels);
    return testkit::WriteImage(dir.file("wide.img"), s);
  }
};

TEST_F(WideRowTest, RangeErrorAtTheFirstColumnBeyondTheBuffer) {
  TIdaImg img(messages);
  img.SetFileName(Wide(10002));
  img.Open();
  std::vector<double> values(10001, 0.0);
  EXPECT_EQ(ErrorText([&] { img.ReadRow(values, 0); }), "Range check error");
  EXPECT_EQ(values[10000], 10000 % 200);

  std::vector<double> out(10001, 3.0);
  EXPECT_EQ(ErrorText([&] { img.WriteRow(out, 0); }), "Range check error");
  const auto bytes = testkit::ReadBytes(dir.file("wide.img"));
  EXPECT_EQ(bytes[512 + 10000], 3);  // written up to the buffer's end
  EXPECT_EQ(bytes[512 + 10001], 10001 % 200);

  // A row beyond the last is answered with -1.0 up to the buffer's end, then
  // the same range error.
  EXPECT_EQ(ErrorText([&] { img.ReadRow(values, 1); }), "Range check error");
  EXPECT_EQ(values[10000], -1.0);
}

TEST_F(WideRowTest, EndOfFileAtTheFirstColumnBeyondTheBufferComesFirst) {
  // The byte of column 10001 is read before it is stored.
  TIdaImg img(messages);
  img.SetFileName(Wide(10001));
  img.Open();
  std::vector<double> values(10001, 0.0);
  EXPECT_EQ(ErrorText([&] { img.ReadRow(values, 0); }), "Read beyond end of file");
}

TEST_F(RowsTest, RowPositionMustFitThirtyTwoBits) {
  TIdaImg img(messages);
  OpenType10(img);
  std::vector<double> values(4);
  EXPECT_EQ(ErrorText([&] { img.ReadRow(values, 1e12); }), "Range check error");
  EXPECT_EQ(ErrorText([&] { img.ReadRow(values, 1e30); }), "Invalid floating point operation");
}

TEST_F(RowsTest, ZeroColumnsTouchNothing) {
  testkit::TestImage s;
  s.image_type = 10;
  s.rows = 3;
  TIdaImg img(messages);
  img.SetFileName(testkit::WriteImage(dir.file("a.img"), s));
  img.Open();
  std::vector<double> values(2, 5.0);
  img.ReadRow(values, 1);
  img.WriteRow(values, 1);
  EXPECT_EQ(values, std::vector<double>(2, 5.0));
  EXPECT_EQ(testkit::ReadBytes(dir.file("a.img")).size(), 512u);
}

TEST_F(RowsTest, DestroyingTheComponentClosesThePixelHandle) {
  const auto fd_count = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  const auto before = fd_count();
  {
    TIdaImg img(messages);
    OpenType10(img);
    EXPECT_EQ(fd_count(), before + 1);
  }
  EXPECT_EQ(fd_count(), before);
}

}  // namespace

namespace {

// While it lives, TransferRow maps bytes with the portable loop (true) or
// the processor's fastest way (false): both are checked on every machine.
class PortableMapBytes {
 public:
  explicit PortableMapBytes(bool portable)
      : portable_(portable), before_(pentrel::ForcePortableMapBytes(portable)) {}
  ~PortableMapBytes() { pentrel::ForcePortableMapBytes(before_); }
  PortableMapBytes(const PortableMapBytes&) = delete;
  PortableMapBytes& operator=(const PortableMapBytes&) = delete;
  const char* Name() const { return portable_ ? "portable loop" : "processor's fastest way"; }

 private:
  bool portable_, before_;
};

// TransferRow against ReadRow followed by WriteRow: the same output bytes,
// the same error and the same messages, case by case, both ways of mapping
// bytes. The source's bytes all lie in its valid range here; missing pixels
// are the next test's.
struct TransferCase {
  const char* name;
  int source_type, target_type;
  int source_columns, target_columns;
  int raster_bytes;  // of the source; -1 for a complete raster
  double slope;      // set on the target
  double row;
  bool open_source, open_target;
  std::size_t buffer;
};

const TransferCase kTransferCases[] = {
    {"plain", 12, 12, 300, 300, -1, 0.004, 2, true, true, 10001},
    {"type 0 to type 13", 0, 13, 300, 300, -1, 0.5, 1, true, true, 10001},
    {"zero slope", 12, 12, 300, 300, -1, 0.0, 1, true, true, 10001},
    {"tiny slope, every value out of range", 0, 12, 300, 300, -1, 3e-39, 1, true, true, 10001},
    {"short source", 12, 12, 300, 300, 2 * 300 + 17, 0.004, 2, true, true, 10001},
    {"fractional row", 12, 12, 300, 300, -1, 0.004, 1.5, true, true, 10001},
    {"row beyond the source", 12, 12, 300, 300, -1, 0.004, 3, true, true, 10001},
    {"closed source", 12, 12, 300, 300, -1, 0.004, 1, false, true, 10001},
    {"closed target", 12, 12, 300, 300, -1, 0.004, 1, true, false, 10001},
    {"different widths", 12, 12, 300, 200, -1, 0.004, 1, true, true, 10001},
    {"buffer too small", 12, 12, 300, 300, -1, 0.004, 1, true, true, 299},
};

class TransferRowTest : public ImageTest, public ::testing::WithParamInterface<TransferCase> {
 protected:
  struct Outcome {
    std::vector<std::uint8_t> bytes;
    std::string error;
    std::vector<std::string> messages;
  };

  Outcome Run(bool transfer) {
    const auto& c = GetParam();
    testkit::TempDir run_dir;
    testkit::TestImage in;
    in.image_type = c.source_type;
    in.Raster(4, c.source_columns, [](int r, int col) { return (r * 31 + col * 7) % 254; });
    if (c.raster_bytes >= 0) in.pixels.resize(static_cast<std::size_t>(c.raster_bytes));
    testkit::TestImage out;
    out.image_type = c.target_type;
    out.Raster(3, c.target_columns, [](int, int) { return 77; });
    pentrel::TRecordingMessages sink;
    TIdaImg source(sink), target(sink);
    source.SetFileName(testkit::WriteImage(run_dir.file("in.img"), in));
    target.SetFileName(testkit::WriteImage(run_dir.file("out.img"), out));
    target.SetSlope(c.slope);
    if (c.open_source) source.Open();
    if (c.open_target) target.Open();
    std::vector<double> values(c.buffer, 0.0);
    Outcome o;
    o.error = ErrorText([&] {
      if (transfer) {
        target.TransferRow(source, values, c.row);
      } else {
        source.ReadRow(values, c.row);
        target.WriteRow(values, c.row);
      }
    });
    target.FlushRows();
    o.bytes = testkit::ReadBytes(run_dir.file("out.img"));
    for (const auto& e : sink.entries) o.messages.push_back(e.text);
    return o;
  }
};

TEST_P(TransferRowTest, MatchesReadRowThenWriteRow) {
  const Outcome expected = Run(false);
  for (const bool portable : {false, true}) {
    PortableMapBytes way(portable);
    const Outcome actual = Run(true);
    EXPECT_EQ(actual.error, expected.error) << way.Name();
    EXPECT_EQ(actual.messages, expected.messages) << way.Name();
    EXPECT_EQ(actual.bytes, expected.bytes) << way.Name();
  }
}

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

// A case's name as a test name: letters and digits, the rest '_'.
template <class Info>
std::string CaseName(const Info& test) {
  std::string name = test.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TransferRowTest, ::testing::ValuesIn(kTransferCases),
                         CaseName<::testing::TestParamInfo<TransferCase>>);

// A source pixel outside the valid range is written as the target's missing
// value, on the raw-to-raw way (whole row) and on the row-by-row way (a
// fractional row), where ReadRow then WriteRow make -1.0 of it. Type 10
// (slope 1, range 0 .. 253, missing 254) to slope 0.5, intercept -1: a
// byte b becomes (b + 1) / 0.5 = 2 b + 2, 126 gives 254 > 253 (missing);
// -1.0 would become (-1 + 1) / 0.5 = 0.
TEST_F(ImageTest, TransferRowWritesMissingPixelsAsMissing) {
  const std::vector<std::uint8_t> raw = {0, 5, 100, 126, 254, 255};
  const std::vector<std::uint8_t> converted = {2, 12, 202, 254, 254, 254};
  const std::vector<std::uint8_t> through_values = {2, 12, 202, 254, 0, 0};
  testkit::TestImage in;
  in.image_type = 10;
  in.Raster(3, 6, [&](int, int c) { return raw[static_cast<std::size_t>(c)]; });
  testkit::TestImage out;
  out.image_type = 10;
  out.Raster(3, 6, [](int, int) { return 77; });
  TIdaImg source(messages), target(messages);
  source.SetFileName(testkit::WriteImage(dir.file("in.img"), in));
  target.SetFileName(testkit::WriteImage(dir.file("out.img"), out));
  target.SetSlope(0.5);
  target.SetIntercept(-1);
  source.Open();
  target.Open();
  std::vector<double> values(6);
  target.TransferRow(source, values, 0);    // raw to raw
  target.TransferRow(source, values, 1.5);  // row 2 (half to even), value by value
  source.ReadRow(values, 1);
  target.WriteRow(values, 1);
  target.Close();
  const auto bytes = testkit::ReadBytes(dir.file("out.img"));
  auto row = [&](std::size_t r) {
    return std::vector<std::uint8_t>(bytes.begin() + 512 + static_cast<std::ptrdiff_t>(r * 6),
                                     bytes.begin() + 512 + static_cast<std::ptrdiff_t>(r * 6 + 6));
  };
  EXPECT_EQ(row(0), converted);
  EXPECT_EQ(row(2), converted);
  EXPECT_EQ(row(1), through_values);
  EXPECT_TRUE(messages.entries.empty());
}

// Runs of rows: a whole image moved row by row with TransferRow gives the
// bytes, error and messages of ReadRow then WriteRow, also when the source
// ends within a run, when other operations come between the rows, and when
// another hand cuts the source short while its rows are read ahead (the
// source's pages beyond the new end are gone; on the page that holds the
// end, the bytes beyond it read as zeros).
struct RunCase {
  const char* name;
  int raster_bytes;   // of the source; -1 for a complete raster
  int interrupt_row;  // before this row, read a row of the target; -1 for none
  int cut_row = -1;   // before this row, cut the source's raster to cut_bytes
  int cut_bytes = 0;
  int rows = 300;  // 1.5 MB at 5000 columns: more than one run
};

const RunCase kRunCases[] = {
    {"whole image", -1, -1},
    {"source ends inside a run", 5000 * 250 + 1234, -1},
    {"a read of the target between rows", -1, 150},
    {"source cut short while read", -1, -1, 50, 5000 * 250 + 10},
    {"source cut on its last page while read", -1, -1, 10, 5000 * 299 + 4000},
    {"10 MB source", -1, -1, -1, 0, 2000},
    {"10 MB source cut short while read", -1, -1, 100, 5000 * 1500 + 10, 2000},
};

class TransferRunTest : public ImageTest, public ::testing::WithParamInterface<RunCase> {
 protected:
  static constexpr int kColumns = 5000;

  struct Outcome {
    std::vector<std::uint8_t> bytes;
    std::string error;
    std::vector<double> seen;  // the target's row read between two transfers
  };

  Outcome Run(bool transfer) {
    const auto& c = GetParam();
    testkit::TempDir run_dir;
    testkit::TestImage in;
    in.image_type = 0;
    in.Raster(c.rows, kColumns, [](int r, int col) { return (r * 13 + col * 3) % 256; });
    if (c.raster_bytes >= 0) in.pixels.resize(static_cast<std::size_t>(c.raster_bytes));
    testkit::TestImage out;
    out.image_type = 12;
    out.Raster(c.rows, kColumns, [](int, int) { return 1; });
    pentrel::TRecordingMessages sink;
    TIdaImg source(sink), target(sink);
    source.SetFileName(testkit::WriteImage(run_dir.file("in.img"), in));
    target.SetFileName(testkit::WriteImage(run_dir.file("out.img"), out));
    target.SetSlope(0.75);
    source.Open();
    target.Open();
    std::vector<double> values(10001), seen(10001);
    const std::string error = ErrorText([&] {
      for (int r = 0; r < c.rows; ++r) {
        // The rows before must be in the file when the target is read.
        if (r == c.interrupt_row) target.ReadRow(seen, r - 1);
        if (r == c.cut_row) std::filesystem::resize_file(run_dir.file("in.img"), 512 + c.cut_bytes);
        if (transfer) {
          target.TransferRow(source, values, r);
        } else {
          source.ReadRow(values, r);
          target.WriteRow(values, r);
        }
      }
    });
    source.Close();
    target.Close();
    return {testkit::ReadBytes(run_dir.file("out.img")), error, seen};
  }
};

TEST_P(TransferRunTest, MatchesReadRowThenWriteRow) {
  const auto expected = Run(false);
  for (const bool portable : {false, true}) {
    PortableMapBytes way(portable);
    const auto actual = Run(true);
    EXPECT_EQ(actual.error, expected.error) << way.Name();
    EXPECT_TRUE(actual.bytes == expected.bytes) << "output bytes differ, " << way.Name();
    EXPECT_TRUE(actual.seen == expected.seen)
        << "the target's row read between transfers differs, " << way.Name();
  }
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Runs, TransferRunTest, ::testing::ValuesIn(kRunCases),
                         CaseName<::testing::TestParamInfo<RunCase>>);

// A cut within the rows read at once: those rows were taken as they were
// read, and the size is looked at before the last of them, which then fails
// as a read beyond the end does. 300 rows of 5000 bytes, the first read
// holding 104 (512 KiB), the file cut to 80 rows and 10 bytes before row 50.
TEST_F(ImageTest, ACutWithinTheRowsReadAtOnceFailsByTheirLastRow) {
  constexpr int kRows = 300, kColumns = 5000;
  testkit::TestImage in;
  in.image_type = 0;
  in.Raster(kRows, kColumns, [](int r, int c) { return (r * 7 + c) % 256; });
  testkit::TestImage out;
  out.image_type = 0;
  out.Raster(kRows, kColumns, [](int, int) { return 1; });
  TIdaImg source(messages), target(messages);
  source.SetFileName(testkit::WriteImage(dir.file("in.img"), in));
  target.SetFileName(testkit::WriteImage(dir.file("out.img"), out));
  source.Open();
  target.Open();
  std::vector<double> values(kColumns);
  int failed_at = -1;
  for (int r = 0; r < kRows && failed_at < 0; ++r) {
    if (r == 50) std::filesystem::resize_file(dir.file("in.img"), 512 + 80 * kColumns + 10);
    const std::string error = ErrorText([&] { target.TransferRow(source, values, r); });
    if (error != "no error") {
      EXPECT_EQ(error, "Read beyond end of file");
      failed_at = r;
    }
  }
  EXPECT_EQ(failed_at, 103);
  target.Close();
  // Rows 0 .. 102 written as read, row 103 and after untouched.
  const auto bytes = testkit::ReadBytes(dir.file("out.img"));
  const auto at = [&](int row) { return bytes.begin() + 512 + std::ptrdiff_t{row} * kColumns; };
  EXPECT_TRUE(std::equal(at(0), at(103), in.pixels.begin()));
  EXPECT_TRUE(std::all_of(at(103), bytes.end(), [](std::uint8_t b) { return b == 1; }));
}

TEST_F(ImageTest, HeldBackRowsAreWrittenBeforeTheComponentIsDestroyed) {
  testkit::TestImage in;
  in.image_type = 0;
  in.Raster(3, 4, [](int r, int c) { return r * 4 + c; });
  testkit::TestImage out;
  out.image_type = 0;
  out.Raster(3, 4, [](int, int) { return 99; });
  {
    TIdaImg source(messages), target(messages);
    source.SetFileName(testkit::WriteImage(dir.file("in.img"), in));
    target.SetFileName(testkit::WriteImage(dir.file("out.img"), out));
    source.Open();
    target.Open();
    std::vector<double> values(4);
    for (int r = 0; r < 3; ++r) target.TransferRow(source, values, r);
  }
  const auto bytes = testkit::ReadBytes(dir.file("out.img"));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 512, bytes.end()), in.pixels);
}

TEST_F(ImageTest, TransferRowFollowsScalingChanges) {
  testkit::TestImage in;
  in.image_type = 0;
  in.Raster(2, 8, [](int, int c) { return c * 30; });
  testkit::TestImage out;
  out.image_type = 10;
  out.Raster(2, 8, [](int, int) { return 0; });
  TIdaImg source(messages), target(messages);
  source.SetFileName(testkit::WriteImage(dir.file("in.img"), in));
  target.SetFileName(testkit::WriteImage(dir.file("out.img"), out));
  source.Open();
  target.Open();
  std::vector<double> values(8);
  target.TransferRow(source, values, 0);
  target.SetSlope(2);
  target.TransferRow(source, values, 1);
  target.Close();
  const auto bytes = testkit::ReadBytes(dir.file("out.img"));
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(bytes[512 + static_cast<std::size_t>(c)], c * 30 <= 253 ? c * 30 : 254) << c;
    EXPECT_EQ(bytes[520 + static_cast<std::size_t>(c)], c * 15) << c;
  }
}

// A whole image streamed in chunks (StreamPixelsTo) gives the bytes and the
// error of ReadRow then WriteRow over every row, and the pixels lost that
// TransferRow counts over every row: rows that cross a chunk's end, a
// source that ends within a row, a source cut short while it is streamed
// (before the row `cut_row` starts), a scaling that faults at the first
// pixel (before a cut too), and one that loses pixels. A source that ends
// within a row fails alike, the bytes of the rows before that row alike.
// Each on one thread and on two.
struct StreamCase {
  const char* name;
  int rows, columns;
  int raster_bytes;  // of the source; -1 for a complete raster
  double slope;      // of the target
  int cut_row = -1;  // before this row starts, cut the source's raster to cut_bytes
  int cut_bytes = 0;
};

const StreamCase kStreamCases[] = {
    {"one row", 1, 7, -1, 1.25},
    {"rows across chunk ends", 300, 5000, -1, 1.25},
    {"odd width, many chunks", 1500, 4099, -1, 1.25},
    {"a scaling that loses pixels", 300, 5000, -1, 0.25},
    {"source ends within a row", 300, 5000, 5000 * 250 + 1234, 1.25},
    {"source ends on a chunk's end", 300, 5000, 262144 * 3 - 512, 1.25},
    {"source ends in the second chunk", 300, 5000, 5000 * 60 + 17, 1.25},
    {"source cut short while streamed", 300, 5000, -1, 1.25, 50, 5000 * 250 + 10},
    {"zero slope", 300, 5000, -1, 0.0},
    {"a fault before a cut", 300, 5000, -1, 0.0, 50, 5000 * 250 + 10},
    {"an empty raster", 300, 5000, 0, 1.25},
};

class StreamPixelsTest : public ImageTest, public ::testing::WithParamInterface<StreamCase> {
 protected:
  struct Outcome {
    std::vector<std::uint8_t> bytes;
    std::string error;
    pentrel::TLostPixels lost;
    std::vector<int> rows_started;
  };

  enum class Way { kReadWrite, kTransferRow, kStream };

  Outcome Run(Way way, bool two_threads = false) {
    const auto& c = GetParam();
    testkit::TempDir run_dir;
    testkit::TestImage in;
    in.image_type = 0;
    in.Raster(c.rows, c.columns, [](int r, int col) { return (r * 13 + col * 3) % 256; });
    if (c.raster_bytes >= 0) in.pixels.resize(static_cast<std::size_t>(c.raster_bytes));
    testkit::TestImage out;
    out.image_type = 200;  // a type whose scaling is the header's own
    out.min_value = 0;
    out.max_value = 250;
    out.missing_value = 255;
    out.slope = 1;
    out.Raster(c.rows, c.columns, [](int, int) { return 1; });
    pentrel::TRecordingMessages sink;
    TIdaImg source(sink), target(sink);
    const std::string in_path = testkit::WriteImage(run_dir.file("in.img"), in);
    const std::string out_path = testkit::WriteImage(run_dir.file("out.img"), out);
    source.SetFileName(in_path);
    target.SetFileName(out_path);
    target.SetSlope(c.slope);
    source.OpenForReading();
    Outcome o;
    const auto cut = [&](int r) {
      if (r == c.cut_row) std::filesystem::resize_file(in_path, 512 + c.cut_bytes);
    };
    if (way == Way::kStream) {
      pentrel::TFile file(out_path, pentrel::TFile::Mode::kReadWrite);
      o.error = ErrorText([&] {
        o.lost = source.StreamPixelsTo(
            file, target.HeaderRecord(),
            [&](int r) {
              o.rows_started.push_back(r);
              cut(r);
            },
            two_threads);
      });
      file.Close();
    } else {
      target.Open();
      std::vector<double> values(static_cast<std::size_t>(c.columns));
      o.error = ErrorText([&] {
        for (int r = 0; r < c.rows; ++r) {
          o.rows_started.push_back(r);
          cut(r);
          if (way == Way::kTransferRow) {
            target.TransferRow(source, values, r);
          } else {
            source.ReadRow(values, r);
            target.WriteRow(values, r);
          }
        }
      });
      o.lost = target.LostPixels();
      target.Close();
    }
    source.Close();
    o.bytes = testkit::ReadBytes(out_path);
    return o;
  }
};

TEST_P(StreamPixelsTest, MatchesRowByRow) {
  const auto expected = Run(Way::kReadWrite);
  const auto counted = Run(Way::kTransferRow);
  EXPECT_EQ(counted.lost.Lost() > 0, GetParam().slope == 0.25);
  for (const bool portable : {false, true}) {
    for (const bool two_threads : {false, true}) {
      PortableMapBytes way(portable);
      SCOPED_TRACE(two_threads ? "two threads" : "one thread");
      const auto actual = Run(Way::kStream, two_threads);
      EXPECT_EQ(actual.error, expected.error) << way.Name();
      if (expected.error == "Read beyond end of file") {
        // Up to the row in which the source ends; of that row the stream may
        // have written the bytes of the chunks before the end.
        const auto end = 512 + std::ptrdiff_t{expected.rows_started.back()} * GetParam().columns;
        EXPECT_TRUE(std::equal(actual.bytes.begin(), actual.bytes.begin() + end,
                               expected.bytes.begin(), expected.bytes.begin() + end))
            << "output bytes differ, " << way.Name();
      } else {
        EXPECT_TRUE(actual.bytes == expected.bytes) << "output bytes differ, " << way.Name();
      }
      if (expected.error == "no error") {
        // On a failure the stream has told of the rows of the failing chunk.
        EXPECT_EQ(actual.rows_started, expected.rows_started) << way.Name();
        EXPECT_EQ(actual.lost.valid, counted.lost.valid) << way.Name();
        EXPECT_EQ(actual.lost.below, counted.lost.below) << way.Name();
        EXPECT_EQ(actual.lost.above, counted.lost.above) << way.Name();
      }
    }
  }
}

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Streams, StreamPixelsTest, ::testing::ValuesIn(kStreamCases),
                         CaseName<::testing::TestParamInfo<StreamCase>>);

}  // namespace
