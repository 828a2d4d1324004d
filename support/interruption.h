// How the programs end on SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C,
// Ctrl+Break and a closed console): the temporary files
// of unfinished replacements are removed, a progress line shown on the
// terminal is ended, and the program then ends as the signal's default
// action ends it (the shell sees the signal).
#pragma once

namespace pentrel::tools {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (the console control
// handler on Windows). A signal that was
// ignored when the program started (nohup, a background job's SIGINT) stays
// ignored.
void EndCleanlyOnSignals();

// Says whether a progress line is on the terminal (standard error) without
// its line end, so that the handler ends the line first.
void SetProgressLineShown(bool shown) noexcept;

}  // namespace pentrel::tools
