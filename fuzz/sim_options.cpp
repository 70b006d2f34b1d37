// The virtual interface's command-line options on arbitrary values: the first byte picks
// the option, the rest is its value. Options that read a file are left out (a value is a
// path). An accepted number must lie in the range the parser was given.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "sim/SimDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swc;
    if (size == 0) return 0;
    const std::string_view value(reinterpret_cast<const char*>(data + 1), size - 1);

    long long n = 0;
    if (SimParseNumber(value, -1000, 1000, n).empty() && (n < -1000 || n > 1000))
        fuzz::Fail("a number outside its range accepted");

    static const SimOptionTable options = AllSimOptions();
    const SimOption& option = options[data[0] % options.size()];
    if (option.name == "--data-flash" || option.name == "--nvm-image") return 0;
    SimDevice device;
    const std::string error = option.apply(device, value);
    if (!error.empty() && error.find("expects") == std::string::npos && error.find("is ") != 0)
        fuzz::Fail("an error text that does not say what was expected");
    return 0;
}
