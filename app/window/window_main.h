// The window program, built as a module that only window mode loads, so
// that batch conversions start without the window toolkit.
#pragma once

// The name under which the program finds the entry in the module.
inline constexpr const char* kWindowEntryName = "PentrelWindowMain";
// The module's file name, beside the program.
inline constexpr const char* kWindowModuleName = "libpentrel-window.so";

// argv[0] is the program; argv[1], when given, the absolute path of an image
// for the input box.
extern "C" int PentrelWindowMain(int argc, char** argv);
