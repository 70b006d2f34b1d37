// swcctl's command line: the words, one a line (NUL-free), as the shell passes them. Every
// line either ends with help or a usage error, or names a command whose options hold.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Args.h"
#include "CommandLine.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swc;
    using namespace swc::fuzz;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (std::size_t start = 0; start <= input.size() && args.size() < 64;) {
        const auto end = std::min(input.find('\n', start), input.size());
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    std::ostringstream out, err;
    const ctl::CommandLine line = ctl::ParseCommandLine(args, size % 2 ? "sim" : nullptr, out, err);
    if (line.exit) {
        if (*line.exit != ctl::kExitDone && *line.exit != ctl::kExitUsage) Fail("exit code");
        if (!line.command.empty()) Fail("a command with an exit");
        if (*line.exit == ctl::kExitUsage && err.str().empty()) Fail("usage error without a word");
    } else {
        if (line.command.empty()) Fail("no command and no exit");
        const ctl::Options& o = line.options;
        if (o.repeat && (!o.wait || o.dryRun)) Fail("repeat without wait, or as a dry run");
        if (o.wait && !(*o.wait >= 0)) Fail("wait");
        if (o.seconds && !(*o.seconds >= 0)) Fail("seconds");
    }
    // A name as shown never starts or ends with a space.
    for (const std::string& a : args) {
        const std::string shown = ctl::ShownName(a);
        if (!shown.empty() && (std::isspace(static_cast<unsigned char>(shown.front())) ||
                               std::isspace(static_cast<unsigned char>(shown.back()))))
            Fail("shown name keeps a space");
    }
    return 0;
}
