#pragma once
// swcctl's command line: the command, its arguments and the global options, which may
// come before or after the command (`swcctl info --json` as `swcctl --json info`).
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "Options.h"

namespace swc::ctl {

struct CommandLine {
    std::string command;       // "info", "show", ...; empty when exit is set
    Options options;           // everything but the backend
    std::string deviceChoice;  // --device or --simulate, else the environment's choice
    // Set when the program ends here: help was printed (0) or the line is wrong (2).
    std::optional<int> exit;
};

// args without the program's name. envDevice is $SWC_DEVICE (nullptr when unset). Help
// goes to out, complaints to err.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const char* envDevice, std::ostream& out,
                             std::ostream& err);

}  // namespace swc::ctl
