#pragma once
// A command-line option of the virtual interface, as swc-emulator offers it. Each model
// file exposes a table of these; the emulator lists and parses them all.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace swc {

class SimDevice;

struct SimOption {
    std::string name;     // "--product-id"
    std::string argName;  // "N" ("" for a flag without a value)
    std::string help;     // one line for --help
    // Applies the value (empty for a flag) to a device that is not yet in use;
    // returns an error text, empty when the value was accepted.
    std::function<std::string(SimDevice&, std::string_view value)> apply;
};

using SimOptionTable = std::vector<SimOption>;

// The one parser of the options' numbers: decimal, or hexadecimal after 0x; the error
// text names the range.
std::string SimParseNumber(std::string_view text, long long lo, long long hi, long long& out);

// An option of one number from lo to hi: set takes it once it is in range.
SimOption SimNumberOption(std::string name, std::string argName, std::string help, long long lo, long long hi,
                          std::function<void(SimDevice&, long long)> set);
// An option without a value: set applies it.
SimOption SimFlagOption(std::string name, std::string help, std::function<void(SimDevice&)> set);

// Every option of the model: the core's first, then each extension's table.
SimOptionTable AllSimOptions();

// swc-emulator's options as its words ("--vehicle", "246", "--usb-timing") applied to a
// device not yet in use: the error naming the option, empty when every one was accepted.
std::string ApplySimOptions(SimDevice& device, const std::vector<std::string>& words);

}  // namespace swc
