// How the programs end on SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C,
// Ctrl+Break and a closed console): the temporary files
// of unfinished replacements are removed, a progress line shown on the
// terminal is ended, a run of many files says how far it came, and the
// program then ends as the signal's default action ends it (the shell sees
// the signal: status 130 after Ctrl-C).
#pragma once

#include <cstddef>

namespace pentrel::tools {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (the console control
// handler on Windows). A signal that was
// ignored when the program started (nohup, a background job's SIGINT) stays
// ignored.
void EndCleanlyOnSignals();

// Says whether a progress line is on the terminal (standard error) without
// its line end, so that the handler ends the line first.
void SetProgressLineShown(bool shown) noexcept;

// A run of `files` files begins in `program`: an interruption from now on
// prints "<program>: interrupted: N of <files> files finished; the others
// were not started or were left as they were". `program` must live until
// the program ends.
void AnnounceFiles(const char* program, std::size_t files) noexcept;

// One more file of the announced run is finished (written, failed or
// skipped).
void FileFinished() noexcept;

}  // namespace pentrel::tools
