// Reading tzhost scripts: one command per line, words in the host's message
// syntax, "#" starting a comment outside quotes.
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace tzhost {

// Splits a line into words. Returns false with `error` set on an
// unterminated quote.
bool parse_line(const std::string& line, std::vector<Word>& words, std::string& error);

// Formats a float as the host console prints it: six significant digits,
// no trailing zeros ("0.707107", "90", "0").
std::string format_float(double f);

}  // namespace tzhost
