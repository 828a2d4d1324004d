// Mapping a run of bytes through a 256-entry table: out[i] = table[in[i]].
// The conversion of a row from one image into another comes down to this;
// physical values are bytes mapped through a table of reals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pentrel {

using TByteTable = std::array<std::uint8_t, 256>;

// The fastest way this processor offers: 64 bytes at a time with AVX-512
// byte permutes (VBMI), the portable loop otherwise; or the portable loop
// wherever it is forced.
void MapBytes(const TByteTable& table, const std::uint8_t* in, std::uint8_t* out,
              std::size_t count);

// How many of the `count` bytes at `in` lie in first .. last (inclusive):
// 64 bytes at a time where the processor has AVX-512 byte compares.
std::size_t CountBytesInRange(const std::uint8_t* in, std::size_t count, std::uint8_t first,
                              std::uint8_t last);

// True when this processor has the byte permutes of the vector way.
bool ProcessorHasBytePermutes();

// Makes MapBytes and CountBytesInRange take the portable loop (true) or the
// processor's fastest way (false) from now on, so that tests and comparisons can run both ways
// on any machine; returns the setting before.
bool ForcePortableMapBytes(bool force);

// Bytes to values through a 256-entry table of floats or doubles:
// out[i] = table[in[i]]. With AVX2, several bytes at a time through the
// processor's gather; the same values either way.
void MapBytes(const std::array<float, 256>& table, const std::uint8_t* in, float* out,
              std::size_t count);
void MapBytes(const std::array<double, 256>& table, const std::uint8_t* in, double* out,
              std::size_t count);

// One byte at a time, on any processor.
void MapBytesPortable(const TByteTable& table, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t count);

}  // namespace pentrel
