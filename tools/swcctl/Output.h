#pragma once
// What swcctl prints: lines, JSON, status notes and errors on err, the progress bar, and the
// end of a command with its output checked. The commands decide; this only writes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Options.h"
#include "cfgfile/JsonText.h"
#include "config/Config.h"
#include "diag/DiagsDecode.h"

namespace swc::ctl {

using Json = cfgfile::json::Value;
using JsonMembers = std::vector<cfgfile::json::Member>;

// Where a command writes, and what it has told so far.
struct Io {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool errIsTerminal = false;
    // What the command told the user, shared by every copy of this Io.
    struct Told {
        std::vector<std::string> errors;  // each message given on err, without "swcctl: "
        bool barOpen = false;             // a progress bar's line waits for its end
        bool summarized = false;          // out holds the outcome, also of a failure
    };
    std::shared_ptr<Told> told = std::make_shared<Told>();
};

// A message on err (ending a progress bar's line first), kept for the JSON error object.
void Error(const Io& io, const std::string& text);
// Whether out could take everything written so far (a full disk or a closed pipe cannot).
bool OutputIntact(const Io& io);
// Whether out is a pipe or socket whose reader has gone: not an error, only the end of output.
bool ReaderGone(std::FILE* out);
// The end of a command: its exit code, with the output checked. On failure with --json,
// the messages given also go to out as one JSON error object.
int Finish(const Options& o, const Io& io, int code);

// Text with its control characters written out ("\x1B", "\u009B"), so that a name from a
// file or a box cannot steer the terminal. Line breaks stay: they only end a line.
std::string Escaped(std::string_view text);
// One line, flushed, escaped: every line may hold text from outside.
void Line(std::FILE* f, const std::string& text);
// Text from the box or the database need not be UTF-8; JSON output must be.
void PrintJson(const Io& io, const Json& value);
// A status line on err that is no error (escaped as Line is): it too ends an open progress bar first.
void Note(const Io& io, const std::string& text);
// The outcome of a write command: a line, or with --json one object.
void PrintResult(const Options& o, const Io& io, const std::string& text, JsonMembers details = {});

// A file written: "written FILE", or with --json {"result": "written", "file": FILE}.
void PrintWritten(const Options& o, const Io& io, const std::string& file);

Json HeadunitJson(const THeadunit* hu);
std::string HeadunitText(const THeadunit* hu);
Json OrNull(const std::string& text);

Json DiagJson(const DiagReadings& r);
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
