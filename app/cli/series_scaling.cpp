/*
 * Decides whether new files can join the kept outputs under one scaling, and reports the answer as
 * text and JSON. CheckSeries groups the kept outputs by scaling, takes the largest group as the
 * series, then plans each new input against it. The TSeriesCheck it fills is what both report
 * functions and SeriesJson read. Its text methods dereference `scaling`, so they may be called
 * only once that is set; it stays empty when no kept output could be read.
 */
#include "app/cli/series_scaling.h"

#include <algorithm>

#include "app/cli/plan.h"
#include "pentrel/format/real48.h"
#include "pentrel/format/series.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "support/json_text.h"
#include "support/terminal_text.h"

namespace pentrel::cli {

namespace {

// The scaling of an existing output, as its current values hold it (a
// type's fixed scaling applied). Raises what opening it raises: an
// InvalidImageError with the reason for a file that is not a valid image.
TIdaHeader OutputScaling(const std::string& output) {
  // A FIFO or a device in an output's place would block or never end.
  RequireRegularFileOrNothing(output);
  // The header is returned by value, so it outlives the image, which is closed on return.
  return OpenImage(output)->Current();
}

// The plural is a plain "s" for any count but 1: "1 new input", "3 new inputs", "0 new inputs".
std::string Count(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The line of a file on standard error, its name escaped.
void Line(std::ostream& err, const std::string& file, const std::string& text) {
  err << "pentrel: " << (file.empty() ? "" : tools::EscapeForTerminal(file) + ": ") << text
      << '\n';
}

}  // namespace

std::string TSeriesCheck::SlopeText() const { return Real48Text(scaling->Slope, '.'); }
std::string TSeriesCheck::InterceptText() const { return Real48Text(scaling->Intercept, '.'); }

std::string TSeriesCheck::Description() const {
  return ScalingText(*scaling) + " of " + Count(static_cast<std::size_t>(carrying), "existing output");
}

std::optional<TSeriesCheck> CheckSeries(const std::vector<TSeriesFile>& files) {
  TSeriesCheck check;
  const auto kept = std::count_if(files.begin(), files.end(), [](const auto& f) { return f.kept; });
  // With 5 files of which 3 are kept, 2 are new. Both numbers must be above zero for there to be a
  // series to extend.
  check.new_inputs = static_cast<int>(files.size()) - static_cast<int>(kept);
  if (kept == 0 || check.new_inputs == 0) return std::nullopt;

  // The scalings of the kept outputs, each with the outputs that carry it.
  struct TGroup {
    TIdaHeader scaling;
    std::vector<std::string> outputs;
  };
  // Groups stand in the order their first output appears in `files`; the choice between equally
  // large groups relies on this.
  std::vector<TGroup> groups;
  for (const auto& file : files) {
    if (!file.kept) continue;
    // The try is inside the loop, so one unreadable output becomes a differing entry, which is
    // enough to make Extends() false, and the others are still grouped.
    try {
      const TIdaHeader scaling = OutputScaling(file.output);
      const auto group = std::find_if(groups.begin(), groups.end(), [&](const TGroup& g) {
        return SameScaling(g.scaling, scaling);
      });
      if (group == groups.end())
        groups.push_back({scaling, {file.output}});
      else
        group->outputs.push_back(file.output);
    } catch (const std::exception& e) {
      check.differing.push_back({file.output, "its scaling cannot be read: " + ErrorText(e)});
    }
  }
  // Without a readable output there is no scaling to plan the new inputs with, and Description()
  // below would dereference an empty optional. The differing entries are already in file order
  // here.
  if (groups.empty()) return check;
  // The earliest of the largest groups is the series.
  const auto series = std::max_element(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    // The strict comparison makes max_element keep the first of equals: sizes 2, 3, 3 give the
    // second group.
    return a.outputs.size() < b.outputs.size();
  });
  // Both fields must be set before the loop below, as Description() reads them for each differing
  // output.
  check.scaling = series->scaling;
  check.carrying = static_cast<int>(series->outputs.size());
  for (const auto& group : groups) {
    // Compares addresses, so the loop must take its groups by reference and `groups` must not
    // change after `series` is found.
    if (&group == &*series) continue;
    for (const auto& output : group.outputs)
      check.differing.push_back({output, ScalingText(group.scaling) + ", not the series' " +
                                             check.Description()});
  }
  // The kept outputs' order, for the lines that name them.
  std::vector<TSeriesCheck::TDiffering> ordered;
  // Unreadable outputs were added first, then the other groups one by one. If A has another
  // scaling, B and D carry the series and C is unreadable, the list holds C, A and is put back to
  // A, C.
  for (const auto& file : files) {
    for (const auto& d : check.differing)
      if (file.kept && d.output == file.output) ordered.push_back(d);
  }
  check.differing = std::move(ordered);

  for (const auto& file : files) {
    if (file.kept) continue;
    try {
      // The texts are written with a point whatever separator the user chose, so the plan must be
      // told '.' as well.
      const TScalingPlan plan = PlanFile(file.input, check.SlopeText(), check.InterceptText(), '.');
      if (plan.BecomeMissing() > 0)
        check.losing.push_back({file.input, plan.BecomeMissing(), plan.Valid()});
    } catch (const std::exception&) {
      // Its conversion says what is wrong with it.
    }
  }
  return check;
}

void ReportSeriesExtended(const TSeriesCheck& check, bool dry_run, bool json, std::ostream& out,
                          std::ostream& err) {
  const std::string text = check.Description() + "; it holds every valid pixel of the " +
                           Count(static_cast<std::size_t>(check.new_inputs), "new input");
  // The line on `err` is written in each mode; `out` gets the text only without `json`, so that it
  // does not mix with the JSON lines.
  err << "pentrel: series scaling: " << text << '\n';
  if (dry_run && !json) out << "Series scaling: " << text << '\n';
}

nlohmann::ordered_json SeriesJson(const TSeriesCheck& check) {
  nlohmann::ordered_json series = {{"extends", check.Extends()}};
  if (check.scaling) {
    series["slope"] = check.scaling->Slope.Value();
    series["intercept"] = check.scaling->Intercept.Value();
    series["raw"] = {check.scaling->MinValue, check.scaling->MaxValue};
  } else {
    // The keys stay present as nulls when no scaling was found, so a reader of the JSON meets the
    // same members either way.
    series["slope"] = nullptr;
    series["intercept"] = nullptr;
    series["raw"] = nullptr;
  }
  series["outputs"] = check.carrying;
  // Starts as an explicit array because a default-constructed value is null: with nothing to list,
  // the member is [] and not null.
  nlohmann::ordered_json differing = nlohmann::ordered_json::array();
  for (const auto& d : check.differing) differing.push_back({{"output", d.output}, {"error", d.text}});
  series["differing"] = differing;
  nlohmann::ordered_json losing = nlohmann::ordered_json::array();
  for (const auto& l : check.losing)
    losing.push_back({{"input", l.input}, {"became_missing", l.lost}, {"of_valid", l.valid}});
  series["losing"] = losing;
  return series;
}

int ReportSeriesRefused(const TSeriesCheck& check, const std::vector<TSeriesFile>& files,
                        const std::string& whole_fit, const nlohmann::ordered_json& whole_fit_json,
                        bool dry_run, bool json, std::ostream& out, std::ostream& err) {
  for (const auto& d : check.differing) Line(err, d.output, d.text);
  // Entries exist here only if CheckSeries found a scaling, which is what makes Description()
  // valid in this loop.
  for (const auto& l : check.losing) {
    Line(err, l.input,
         std::to_string(l.lost) + " of " + std::to_string(l.valid) +
             " valid pixels would become missing under the series' " + check.Description());
  }
  const std::string verdict =
      std::string(dry_run ? "nothing would be written" : "nothing written") +
      ": the series would mix scalings; " + whole_fit +
      " holds every input: convert them all with it, without --no-clobber";
  // The empty name drops the file prefix, as the verdict concerns the whole run.
  Line(err, {}, verdict);
  if (dry_run && !json) out << "Series refused: " << verdict << '\n';
  if (json) {
    // The same series object, with the fit of the whole run added, is repeated in each file's
    // line, so a line can be understood alone.
    nlohmann::ordered_json series = SeriesJson(check);
    series["whole_fit"] = whole_fit_json;
    for (const auto& file : files) {
      const nlohmann::ordered_json object = {
          {"input", file.input},
          {"output", file.output},
          {"status", file.kept ? "skipped" : "refused"},
          {"error", file.kept ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(verdict)},
          {"note", nullptr},
          {"series", series}};
      out << tools::JsonText(object) << '\n';
    }
  }
  out.flush();
  return 1;
}

}  // namespace pentrel::cli
