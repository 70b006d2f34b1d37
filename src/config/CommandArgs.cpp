#include "config/CommandArgs.h"

#include "config/IntConv.h"

namespace swc {

namespace {
// No argument of a real command line can hold a NUL, so the mark is never ambiguous.
constexpr char kMark = '\0';
}  // namespace

std::vector<std::string> MarkSignedNumbers(std::vector<std::string> args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string& arg = args[i];
        if (arg == "--") break;
        if (arg.starts_with('-') && StrToInt(arg)) arg.insert(arg.begin(), kMark);
    }
    return args;
}

std::string UnmarkArgument(std::string arg) {
    if (!arg.empty() && arg.front() == kMark) arg.erase(arg.begin());
    return arg;
}

}  // namespace swc
