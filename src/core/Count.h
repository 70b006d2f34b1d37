#pragma once
// A count with its noun in the right number: "1 valid record", "2 valid records", "0 rows".
#include <string>
#include <string_view>

namespace swc {

inline std::string CountText(long long count, std::string_view one, std::string_view many) {
    return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

}  // namespace swc
