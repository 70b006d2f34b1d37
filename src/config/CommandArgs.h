#pragma once
// Qt's command-line parser takes every argument that begins with '-' for an option, but
// the debug mask and option bits are numbers that may carry a sign ("-1"). Such numbers
// are marked before parsing so that they count as positional arguments, and unmarked after.
#include <string>
#include <vector>

namespace swc {

// Marks each argument before "--" that begins with '-' and converts to an integer
// (StrToInt); args[0], the program, and every other argument stay as they are.
std::vector<std::string> MarkSignedNumbers(std::vector<std::string> args);
// The argument as it was given, marked or not.
std::string UnmarkArgument(std::string arg);

}  // namespace swc
