// The flash guard as a setting gives it (file or environment): taken only as exactly 34
// printable ASCII characters, and then sent as those and a zero byte.
#include <string_view>

#include "FuzzSupport.h"
#include "link/Hid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto guard = swc::ParseFlashGuard(text);
    if (!guard) return 0;
    if (size != 34 || guard->back() != 0) swc::fuzz::Fail("guard of the wrong form taken");
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] < 0x20 || data[i] > 0x7E || (*guard)[i] != data[i]) swc::fuzz::Fail("guard text changed");
    return 0;
}
