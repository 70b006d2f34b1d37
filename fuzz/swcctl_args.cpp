// swcctl's readers of what a user types: ROW, short|long, FEATURE and SECONDS, each looked
// up in the built-in database as the commands do. Input: the four texts, one a line.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "Args.h"
#include "FuzzSupport.h"
#include "config/Config.h"

namespace swc::fuzz {
namespace {

// Lowercases and trims a text, so that the checks compare in the way the readers match. A text of
// nothing but white space gives an empty string.
std::string Lower(std::string_view text) {
    std::string out;
    // The cast matters: tolower is undefined for a negative char, and the fuzzer supplies bytes
    // above 127.
    for (char c : text) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // Trimmed as the readers trim.
    const auto first = out.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t\n\v\f\r") - first + 1);
}

// The text is index written in decimal, maybe with leading zeros.
bool IsIndex(std::string_view text, int index) {
    std::string digits = Lower(text);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Strips leading zeros but keeps the last digit: \"007\" becomes \"7\" and \"000\" becomes
    // \"0\". Comparing as text means a very long run of digits cannot overflow.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return digits == std::to_string(index);
}

// Loads the database on the first call and keeps it for the process. The dialogs and log are
// static because their addresses are handed over, and the ports are set before GetConfig runs.
const TConfig& Database() {
    static const TConfig& config = []() -> const TConfig& {
        static QuietDialogs dialogs;
        static QuietLog log;
        SetConfigPorts(&dialogs, &log);
        return GetConfig();
    }();
    return config;
}

}  // namespace
}  // namespace swc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swc;
    using namespace swc::fuzz;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
        const auto end = input.find('\n', start);
        if (end == std::string_view::npos) break;
        fields.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    // The fourth text is all that remains, further newlines included. With fewer than three
    // newlines, the resize below adds empty texts, so fields[0] to fields[3] always exist.
    fields.push_back(input.substr(std::min(start, input.size())));
    fields.resize(4);

    const TConfig& config = Database();
    std::vector<ctl::ShownRow> rows;
    for (std::size_t i = 0; i < config.Buttons.size(); ++i)
        rows.push_back({.button = static_cast<int>(i), .label = config.Buttons[i].Text, .shortRow = 0});
    if (const auto row = ctl::FindRow(rows, fields[0])) {
        if (*row >= rows.size()) Fail("row out of range");
        const auto& r = rows[*row];
        // A match must be explained by the label or by the button's number. Finding nothing is
        // accepted, so only wrong matches are caught.
        if (Lower(r.label) != Lower(fields[0]) && !IsIndex(fields[0], r.button)) Fail("row does not match");
    }

    const auto press = ctl::ParsePress(fields[1]);
    if (press && Lower(fields[1]) != "short" && Lower(fields[1]) != "long") Fail("press");

    for (const THeadunit& hu : config.Headunits) {
        const auto k = ctl::FindFeature(hu, fields[2]);
        if (!k) continue;
        if (*k < 0 || static_cast<std::size_t>(*k) >= hu.Features.size()) Fail("feature out of range");
        const TFeature& f = hu.Features[static_cast<std::size_t>(*k)];
        if (Lower(f.Text) != Lower(fields[2]) && !IsIndex(fields[2], f.Id)) Fail("feature does not match");
    }

    if (const auto seconds = ctl::ParseSeconds(fields[3])) {
        // Written as a negated range so that NaN, for which every comparison is false, fails too.
        // The upper limit is 366 days, 31622400 seconds.
        if (!(*seconds >= 0 && *seconds <= 366.0 * 24 * 3600)) Fail("seconds out of range");
    }
    return 0;
}
