// What the harnesses share: an image file made from the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>


namespace pentrel::fuzz {

// Stops the run with a finding: the fuzzer keeps the input that caused it.
[[noreturn]] inline void Finding() { std::abort(); }

// A folder of this process for the harness's files, made once.
const std::string& WorkFolder();

// Writes `size` bytes to `path` (replacing it).
void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace pentrel::fuzz
