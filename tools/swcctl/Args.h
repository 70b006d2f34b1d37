#pragma once
// Every value a user types after a command (ROW, short|long, FEATURE, SECONDS, N) is read
// here, so one set of rules (and one fuzz target) covers them all.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/Config.h"

namespace swc::ctl {

// A whole decimal number within [low, high]; no sign, no spaces, no other characters.
std::optional<long long> ParseWhole(std::string_view text, long long low, long long high);
// Seconds as a decimal number (e.g. "2" or "0.5"), from 0 up to a year.
std::optional<double> ParseSeconds(std::string_view text);

using swc::ShownName;

enum class Press { Short, Long };
std::optional<Press> ParsePress(std::string_view text);

// One line of the "SWC" page: a button's label, and the page rows of its short and its
// long press (-1 where the page shows none).
struct ShownRow {
    int button = -1;  // the database index of the row's button (the short press when shown)
    std::string label;
    int shortRow = -1;
    int longRow = -1;
    int longButton = -1;
};

// The row whose label equals text (ignoring case and surrounding spaces), or whose button
// index (short or long press) text is. Labels win over numbers.
std::optional<std::size_t> FindRow(std::span<const ShownRow> rows, std::string_view text);

// The position in the head unit's feature list of the feature named text (ignoring case
// and surrounding spaces) or with that id.
std::optional<int> FindFeature(const THeadunit& headunit, std::string_view text);

// The head unit text names in headunits (the database's list, where ids repeat): by its
// shown name (ignoring case and surrounding spaces), by its id in decimal as the JSON
// prints it ("272"), or by its patch-lead code as the text prints it ("110"); a number
// names the first head unit with that id. Names win over numbers. Digits that read as
// one head unit's id and another's patch lead name neither: both are given instead.
struct HeadunitMatch {
    std::optional<int> index;         // the position in headunits
    int asId = -1, asPatchLead = -1;  // set when the number is ambiguous
};
HeadunitMatch FindHeadunit(std::span<const THeadunit> headunits, std::string_view text);

}  // namespace swc::ctl
