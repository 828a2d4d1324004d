// The pixel area of one image file moved into another at the same offsets,
// each byte through a transfer table: page-aligned chunks (the header's
// bytes apart) read into a page-aligned buffer, mapped there in place and
// written with one write per chunk at the offset they were read from. The
// system then copies whole pages between its cache and the buffer, and no
// byte passes through a second buffer; the chunk stays in the processor's
// cache from its read to its write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "pentrel/image/scaling.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"

namespace pentrel {

// The bytes of one chunk, and the alignment of the buffers and of the
// chunks' offsets in the file.
inline constexpr std::size_t kStreamChunkBytes = 256 * 1024;
inline constexpr std::size_t kStreamAlignment = 4096;

// Moves rows 0 .. `rows` - 1 of `columns` bytes each, starting after the
// header, from `in` into `out` through `table`, and adds the valid and the
// lost pixels among them to `lost`. `row_starts` is called with each row's
// number, in order, before the chunk that holds the row's first byte is
// read. With `two_threads`, a second thread moves chunks too: each thread
// takes the next chunk not yet taken and reads, maps and writes it in a
// buffer of its own, so neither waits for the other. As the rows would be
// moved one after another: a byte that faults under the table raises its
// fault after the bytes before it are written; a file that ends before the
// last row raises "Read beyond end of file" after the whole rows before the
// end are written (a fault among them first). Bytes after the failing
// place may be written too (of the row in which the file ends, or of a
// chunk the other thread had taken): a file that fails is a temporary one,
// removed. Errors of reading concern `in_name`; those of writing name no
// file.
void StreamRows(TFile& in, const std::string& in_name, TFile& out, std::int32_t rows,
                std::int32_t columns, const TransferTable& table, TLostPixels& lost,
                const std::function<void(std::int32_t row)>& row_starts, bool two_threads);

}  // namespace pentrel
