// A fitted run that keeps existing outputs (--fit with --no-clobber) adds
// files to a series: the outputs it keeps carry a scaling, and the files it
// writes must carry the same one, so that a raw byte means one value across
// the series. The run either extends the series with the kept outputs'
// scaling, when that scaling holds every valid value of the new inputs, or
// writes nothing and says which files stand in the way and which scaling
// would hold them all.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pentrel/format/header.h"

namespace pentrel::cli {

// One file of the run: its input, its output, and whether the output
// exists and is kept.
struct TSeriesFile {
  std::string input, output;
  bool kept = false;
};

// What the kept outputs carry and whether the new inputs fit it.
struct TSeriesCheck {
  // The scaling that most kept outputs carry (the earliest of equals), as
  // the first of them holds it, and how many carry it.
  std::optional<TIdaHeader> scaling;
  int carrying = 0;
  // Kept outputs with another scaling, or none that can be read: the
  // output and its scaling, or why it has none.
  struct TDiffering {
    std::string output, text;
  };
  std::vector<TDiffering> differing;
  // New inputs whose valid pixels the scaling cannot all hold.
  struct TLosing {
    std::string input;
    std::uint64_t lost = 0, valid = 0;
  };
  std::vector<TLosing> losing;
  int new_inputs = 0;

  // The new files can be written with `scaling`.
  bool Extends() const { return scaling && differing.empty() && losing.empty(); }
  // The scaling's slope and intercept as texts that the conversion reads
  // back to the same header reals.
  std::string SlopeText() const;
  std::string InterceptText() const;
  // "slope 0.005, intercept -0.18, raw 0 .. 253 of 9 existing outputs"
  std::string Description() const;
};

// The check of a run, or nothing when it keeps no output or writes no new
// file: then there is no series to keep. Reads the header of every kept
// output and plans the conversion of every new input to the kept scaling;
// an input that cannot be read adds nothing, as its conversion fails with
// its own error.
std::optional<TSeriesCheck> CheckSeries(const std::vector<TSeriesFile>& files);

// Says that the run extends the series: a line on `err` and, in a dry run
// in text, the same on `out`.
void ReportSeriesExtended(const TSeriesCheck& check, bool dry_run, bool json, std::ostream& out,
                          std::ostream& err);

// Says why a run that would mix scalings writes nothing: a line for each
// file that stands in the way, then the scaling that holds every input
// (`whole_fit`, described for a person); with `json` one object per file
// on `out` as well, `whole_fit_json` in it. Returns the exit status, 1.
int ReportSeriesRefused(const TSeriesCheck& check, const std::vector<TSeriesFile>& files,
                        const std::string& whole_fit, const nlohmann::ordered_json& whole_fit_json,
                        bool dry_run, bool json, std::ostream& out, std::ostream& err);

// The "series" member of a JSON line.
nlohmann::ordered_json SeriesJson(const TSeriesCheck& check);

}  // namespace pentrel::cli
