#pragma once
// One argument of a Windows command line, quoted so that the program's parser (the C runtime's,
// CommandLineToArgvW) reads it back exactly: blanks, quotes and the backslashes before them,
// a folder that ends in a backslash included.
#include <string>
#include <string_view>
#include <vector>

std::string quote_argument(std::string_view argument);
// The arguments quoted and joined by one blank each.
std::string command_line_tail(const std::vector<std::string>& arguments);
