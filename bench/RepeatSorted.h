#pragma once
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

namespace swc::bench {

// The runs of a benchmark: RUNS (argv[1], default 5) attempts of once(i), sorted by key
// (the median is in the middle); none when an attempt failed.
template <class Once, class Key>
auto RepeatSorted(int argc, char** argv, Once once, Key key)
    -> std::optional<std::vector<typename std::invoke_result_t<Once, int>::value_type>> {
    using Run = typename std::invoke_result_t<Once, int>::value_type;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) {
        auto run = once(i);
        if (!run) return std::nullopt;
        results.push_back(*run);
    }
    std::sort(results.begin(), results.end(), [&](const Run& a, const Run& b) { return key(a) < key(b); });
    return results;
}

}  // namespace swc::bench
