// JSON text that keeps file names whole. File names are bytes, not always
// UTF-8; a JSON string holds Unicode text. Each byte that is not part of a
// UTF-8 character is written as the escape \udcXX (XX the byte in hex), the
// lone surrogate by which Python's "surrogateescape" stands for such a byte:
// json.loads then os.fsencode give back the bytes.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pentrel::tools {

// The text of `value` as nlohmann's dump(indent) writes it (compact for a
// negative indent), but with the strings written as described above.
std::string JsonText(const nlohmann::ordered_json& value, int indent = -1);

// The JSON string literal of `text`, quotes included.
std::string JsonString(const std::string& text);

}  // namespace pentrel::tools
