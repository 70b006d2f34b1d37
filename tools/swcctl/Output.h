#pragma once
// What swcctl prints: lines, JSON, status notes and errors on err, the progress bar, and the
// end of a command with its output checked. The commands decide; this only writes.
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "Commands.h"
#include "config/Config.h"
#include "diag/DiagsDecode.h"

namespace swc::ctl {

using json = nlohmann::ordered_json;

// One line, flushed.
void Line(std::FILE* f, const std::string& text);
// Text from the box or the database need not be UTF-8; JSON output must be.
void PrintJson(const Io& io, const json& value);
// A status line on err that is no error: it too ends an open progress bar first.
void Note(const Io& io, const std::string& text);
// The outcome of a write command: a line, or with --json one object.
void PrintResult(const Options& o, const Io& io, const std::string& text, json details = json::object());

json HeadunitJson(const THeadunit* hu);
std::string HeadunitText(const THeadunit* hu);
json OrNull(const std::string& text);

json DiagJson(const DiagReadings& r);
void PrintDiag(const DiagReadings& r, const Io& io);

// The update's progress on err: a bar on a terminal, a line per percent elsewhere.
class Progress {
public:
    explicit Progress(const Io& io) : io_(io) {}
    void Show(std::uint32_t total, std::uint32_t position);
    // Ends the bar's line.
    void End();

private:
    const Io& io_;
    int lastPercent_ = -1;
};

}  // namespace swc::ctl
