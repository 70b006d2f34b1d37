#pragma once
// What swcctl prints: lines, JSON, status notes and errors on err, the progress bar, and the
// end of a command with its output checked. The commands decide; this only writes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "Commands.h"
#include "config/Config.h"
#include "diag/DiagsDecode.h"

namespace swc::ctl {

using json = nlohmann::ordered_json;

// Text with its control characters written out ("\x1B", "\u009B"), so that a name from a
// file or a box cannot steer the terminal. Line breaks stay: they only end a line.
std::string Escaped(std::string_view text);
// One line, flushed, escaped: every line may hold text from outside.
void Line(std::FILE* f, const std::string& text);
// Text from the box or the database need not be UTF-8; JSON output must be.
void PrintJson(const Io& io, const json& value);
// A status line on err that is no error (escaped as Line is): it too ends an open progress bar first.
void Note(const Io& io, const std::string& text);
// The outcome of a write command: a line, or with --json one object.
void PrintResult(const Options& o, const Io& io, const std::string& text, json details = json::object());

// A file written: "written FILE", or with --json {"result": "written", "file": FILE}.
void PrintWritten(const Options& o, const Io& io, const std::string& file);

json HeadunitJson(const THeadunit* hu);
std::string HeadunitText(const THeadunit* hu);
json OrNull(const std::string& text);

json DiagJson(const DiagReadings& r);
void PrintDiag(const DiagReadings& r, const Io& io);

// Lines as they come, to out or to --out FILE, each flushed: a reader at the other end of a
// pipe sees each line, and a closed pipe or a full disk ends the run at once. The file is
// opened (and emptied) only at the first line, so a run without a box leaves an earlier
// capture as it was.
class Capture {
public:
    Capture(const Options& o, const Io& io) : o_(o), io_(io), out_(io.out) {}
    // Whether --out FILE could be written, without touching it; said as an error when not.
    bool CanStart() const;
    void Write(const std::string& text);
    bool Started() const { return started_; }
    bool Failed() const { return failed_; }
    // kExitDone when everything was written; else kExitFailed, with unwritten (or why the
    // file could not be opened) said, and nothing said when the reader went away.
    int End(const char* unwritten);

private:
    const Options& o_;
    const Io& io_;
    std::FILE* out_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
    std::string openError_;
    bool started_ = false, failed_ = false;
};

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
