/*
 * Looks up a command word in a fixed table by exact, case-sensitive comparison; a function that
 * Commands.h declares cannot be found by name until it has a row here.
 */
#include "Commands.h"

#include <utility>

namespace swc::ctl {

Command FindCommand(std::string_view name) {
    static constexpr std::pair<std::string_view, Command> kCommands[] = {
        {"info", RunInfo},     {"list", RunList},       {"show", RunShow},   {"headunits", RunHeadunits},
        {"backup", RunBackup}, {"restore", RunRestore}, {"set", RunSet},     {"reset", RunReset},
        {"update", RunUpdate}, {"diag", RunDiag},       {"j1850", RunJ1850}, {"report", RunReport},
    };
    for (const auto& [known, run] : kCommands)
        if (known == name) return run;
    return nullptr;
}

}  // namespace swc::ctl
