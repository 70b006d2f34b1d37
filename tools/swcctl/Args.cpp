/*
 * Turns the words typed after a command into numbers, enum values or list positions, with an empty
 * result for whatever does not read. ParseWhole is the base: seconds, row indexes and ids all pass
 * through its digit and range checks. The Find functions try names first and numbers second,
 * comparing text through Trim and SameIgnoringCase, and return the first match in list order.
 * Nothing is kept between calls.
 */
#include "Args.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace swc::ctl {

namespace {

// The casts to unsigned char here and below are needed because the cctype functions are undefined
// for negative char values, which bytes above 127 can be.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Digits are checked first because from_chars alone would accept "-5" and would stop quietly after
// the 12 in "12x". A number too long for long long comes back as an error in ec, so it is refused
// and does not wrap.
std::optional<long long> ParseWhole(std::string_view text, long long low, long long high) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<double> ParseSeconds(std::string_view text) {
    constexpr double kYear = 366.0 * 24 * 3600;
    const auto dot = text.find('.');
    // Without a dot, find gives npos and substr takes the whole text. ".5" fails because its whole
    // part is empty.
    const std::string_view whole = text.substr(0, dot);
    const auto seconds = ParseWhole(whole, 0, static_cast<long long>(kYear));
    if (!seconds) return std::nullopt;
    double value = static_cast<double>(*seconds);
    if (dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        // Milliseconds are the finest step anything here waits in.
        if (fraction.empty() || fraction.size() > 3 || !ParseWhole(fraction, 0, 999)) return std::nullopt;
        // Dividing by ten to the number of digits keeps leading zeros meaningful: "2.5" adds 5/10,
        // while "2.05" adds 5/100.
        value += static_cast<double>(*ParseWhole(fraction, 0, 999)) / std::pow(10.0, fraction.size());
    }
    // The whole part may equal the limit, so a fraction on top of it can still go over.
    if (value > kYear) return std::nullopt;
    return value;
}

std::optional<Press> ParsePress(std::string_view text) {
    if (SameIgnoringCase(text, "short")) return Press::Short;
    if (SameIgnoringCase(text, "long")) return Press::Long;
    return std::nullopt;
}

std::optional<std::size_t> FindRow(std::span<const ShownRow> rows, std::string_view text) {
    if (Trim(text).empty()) return std::nullopt;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (SameIgnoringCase(rows[i].label, text)) return i;
    // The lower bound of 0 keeps the -1 of a row without a button or long press from ever
    // matching.
    if (const auto index = ParseWhole(Trim(text), 0, 1 << 20)) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].button == *index || rows[i].longButton == *index) return i;
    }
    return std::nullopt;
}

std::optional<int> FindFeature(const THeadunit& headunit, std::string_view text) {
    if (Trim(text).empty()) return std::nullopt;
    const auto& features = headunit.Features;
    for (std::size_t k = 0; k < features.size(); ++k)
        if (SameIgnoringCase(features[k].Text, text)) return static_cast<int>(k);
    // Returns the position k, not the id that matched; callers index the feature list with it.
    if (const auto id = ParseWhole(Trim(text), 0, 1 << 20)) {
        for (std::size_t k = 0; k < features.size(); ++k)
            if (features[k].Id == *id) return static_cast<int>(k);
    }
    return std::nullopt;
}

// A number is read both ways: "110" is decimal 110 and hexadecimal 0x110, which is 272. If only
// one of these ids is in the list, its first position is returned; if both are, index stays empty
// and the two positions are given.
HeadunitMatch FindHeadunit(std::span<const THeadunit> headunits, std::string_view text) {
    text = Trim(text);
    if (text.empty()) return {};
    for (std::size_t i = 0; i < headunits.size(); ++i)
        if (SameIgnoringCase(ShownName(headunits[i].Name), text)) return {static_cast<int>(i)};
    const auto firstWithId = [&](std::optional<long long> id) -> std::optional<int> {
        if (!id) return std::nullopt;
        // The id is compared as unsigned 32-bit, the range both readings of the text can produce.
        for (std::size_t i = 0; i < headunits.size(); ++i)
            if (static_cast<std::uint32_t>(headunits[i].Id) == *id) return static_cast<int>(i);
        return std::nullopt;
    };
    const std::optional<int> byId = firstWithId(ParseWhole(text, 0, 0xFFFFFFFF));
    // The code as show prints it: hexadecimal digits only, no prefix or sign.
    std::optional<long long> lead;
    if (text.size() <= 8 && std::all_of(text.begin(), text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        })) {
        // At most eight hexadecimal digits fit in 32 bits, so this conversion cannot overflow.
        std::uint32_t code = 0;
        std::from_chars(text.data(), text.data() + text.size(), code, 16);
        lead = code;
    }
    const std::optional<int> byLead = firstWithId(lead);
    // Ids are compared so that a text such as "5", which has the same value in both bases, is not
    // ambiguous.
    if (byId && byLead && headunits[*byId].Id != headunits[*byLead].Id) return {std::nullopt, *byId, *byLead};
    return {byId ? byId : byLead};
}

}  // namespace swc::ctl
