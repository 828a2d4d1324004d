#include "pentrel/conversion/conversion.h"

#include <ostream>
#include <vector>

#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"

namespace pentrel {

namespace {

TConversionResult Convert(TIdaImg& input, TIdaImg& output, const TConversionRequest& request,
                          const std::function<void(int)>& set_progress, char decimal_separator) {
  input.SetFileName(request.input_path);
  input.CreateBlankCopy(request.output_path, false);
  // The blank copy has reported the invalid input; going on would work on
  // whatever file lies at the output path.
  if (input.Status() != TImgStatus::imgValid) return TConversionResult::kInvalidInput;

  output.SetFileName(request.output_path);
  // A path that does not keep what was written (a device such as /dev/null)
  // gives no image; every row would be refused one by one.
  if (output.Status() != TImgStatus::imgValid) throw Exception("No valid image attached");
  output.SetSlope(StrToFloat(request.slope_text, decimal_separator));
  output.SetIntercept(StrToFloat(request.intercept_text, decimal_separator));
  input.Open();
  output.Open();

  std::vector<double> row(kRowBufferColumns);
  const int rows = input.Current().Rows;
  for (int i = 0; i < rows; ++i) {
    set_progress((i * 100) / rows);
    // ReadRow then WriteRow, through one raw-to-raw table.
    output.TransferRow(input, row, i);
  }
  input.Close();
  output.Close();
  return TConversionResult::kCompleted;
}

}  // namespace

bool SameFile(const std::string& input, const std::string& output) {
  return input == output || SameExistingFile(input, output);
}

TConversionResult RunConversion(TIdaImg& input, TIdaImg& output, const TConversionRequest& request,
                                TMessages& messages, const std::function<void(int)>& set_progress,
                                char decimal_separator) {
  auto reset = [&] {
    messages.SetCursor(TCursor::crDefault);
    set_progress(0);
  };
  TConversionResult result;
  try {
    result = Convert(input, output, request, set_progress, decimal_separator);
  } catch (...) {
    // The error that ended the conversion is the one to report.
    try {
      reset();
    } catch (...) {
    }
    throw;
  }
  reset();
  return result;
}

int RunBatch(const TConversionRequest& request, std::ostream& err, char decimal_separator) {
  TStreamMessages messages(err, "pentrel: ");
  if (SameFile(request.input_path, request.output_path)) {
    messages.Line(kSameFileMessage);
    return 1;
  }
  TIdaImg input(messages);
  TIdaImg output(messages);
  try {
    const auto result = RunConversion(input, output, request, messages, [](int) {}, decimal_separator);
    return result == TConversionResult::kCompleted ? 0 : 1;
  } catch (const std::exception& e) {
    messages.Line(e.what());
    return 1;
  }
}

}  // namespace pentrel
