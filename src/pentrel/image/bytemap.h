// Mapping a run of bytes through a 256-entry table: out[i] = table[in[i]].
// The conversion of a row from one image into another comes down to this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pentrel {

using TByteTable = std::array<std::uint8_t, 256>;

// The fastest way this processor offers.
void MapBytes(const TByteTable& table, const std::uint8_t* in, std::uint8_t* out, std::size_t count);

// One byte at a time, on any processor.
void MapBytesPortable(const TByteTable& table, const std::uint8_t* in, std::uint8_t* out, std::size_t count);

}  // namespace pentrel
