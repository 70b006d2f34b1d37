// Command-line values: swc-config's marking of signed numbers (lines of the input are the
// arguments). swc-emulator's option values are sim_options.cpp's, one fresh device each.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "config/CommandArgs.h"
#include "config/IntConv.h"

namespace swc::fuzz {
namespace {

void Arguments(std::string_view input) {
    std::vector<std::string> args{"swc-config"};
    std::string current;
    for (char c : input) {
        if (c == '\n') {
            args.push_back(current);
            current.clear();
        } else if (c != '\0') {  // a real argument cannot hold one
            current += c;
        }
    }
    args.push_back(current);

    const std::vector<std::string> marked = MarkSignedNumbers(args);
    if (marked.size() != args.size()) Fail("argument count changed");
    bool afterDashes = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (UnmarkArgument(marked[i]) != args[i]) Fail("unmarking lost the argument");
        const bool changed = marked[i] != args[i];
        const bool signedNumber = i > 0 && !afterDashes && args[i].starts_with('-') && StrToInt(args[i]);
        if (changed != signedNumber) Fail("marked the wrong argument");
        if (changed && marked[i].starts_with('-')) Fail("a marked number still reads as an option");
        if (i > 0 && args[i] == "--") afterDashes = true;
    }
}

}  // namespace
}  // namespace swc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    swc::fuzz::Arguments(input);
    return 0;
}
