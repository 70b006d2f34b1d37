#include "Output.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "diag/DiagRecording.h"

namespace swc::ctl {

namespace {

void WriteLine(std::FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

// A C1 control in UTF-8 (U+0080..U+009F): some terminals obey it as they do ESC.
bool IsC1At(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// C1 controls always; C0 controls (but the line break) and DEL when c0 is set.
std::string Escape(std::string_view text, bool c0) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsC1At(text, i))
            out += Format("\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(text[++i])));
        else if (c0 && ((c < 0x20 && c != '\n') || c == 0x7F))
            out += Format("\\x%02X", static_cast<unsigned>(c));
        else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

std::string Escaped(std::string_view text) { return Escape(text, true); }

void Line(std::FILE* f, const std::string& text) { WriteLine(f, Escaped(text)); }

// Text from the box or the database need not be UTF-8; JSON output must be. JSON escapes
// C0 controls itself; C1 controls get its \u form too.
void PrintJson(const Io& io, const Json& value) {
    WriteLine(io.out, Escape(cfgfile::json::WriteCompact(value), false));
}

// A status line on err that is no error: it too ends an open progress bar first.
void Note(const Io& io, const std::string& text) {
    if (io.told->barOpen) std::fputc('\n', io.err);
    io.told->barOpen = false;
    Line(io.err, "swcctl: " + text);
}

// The outcome of a write command: a line, or with --json one object.
void PrintResult(const Options& o, const Io& io, const std::string& text, JsonMembers details) {
    if (!o.json) {
        Line(io.out, text);
        return;
    }
    JsonMembers result{{"result", text}};
    for (cfgfile::json::Member& m : details) result.push_back(std::move(m));
    PrintJson(io, Json::Object(std::move(result)));
}

void PrintWritten(const Options& o, const Io& io, const std::string& file) {
    if (o.json)
        PrintJson(io, Json::Object({{"result", "written"}, {"file", file}}));
    else
        Line(io.out, "written " + file);
}

Json HeadunitJson(const THeadunit* hu) {
    if (hu == nullptr) return nullptr;
    return Json::Object({{"id", hu->Id},
                         {"patchLead", Format("%03X", static_cast<unsigned>(hu->Id))},
                         {"name", ShownName(hu->Name)}});
}

std::string HeadunitText(const THeadunit* hu) {
    return hu == nullptr ? "none"
                         : Format("%s (%03X)", ShownName(hu->Name).c_str(), static_cast<unsigned>(hu->Id));
}

Json OrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json DiagJson(const DiagReadings& r) {
    // The CSV's columns with its numbers: a unit is in the name (_v, _ohm), _raw is as sent.
    const DiagValues values = DecodeDiagnosticValues(r.payload);
    JsonMembers j;
    for (const DiagField& f : DiagFields()) {
        const double value = f.value(values);
        if (f.decimals == 0) {
            j.push_back({f.column, static_cast<std::int64_t>(std::llround(value))});
        } else {
            const double scale = std::pow(10.0, f.decimals);
            j.push_back({f.column, std::round(value * scale) / scale});
        }
    }
    return Json::Object(std::move(j));
}

void PrintDiag(const DiagReadings& r, const Io& io) {
    auto yes = [](bool b) { return b ? "on" : "off"; };
    Line(io.out, "vehicle: " + r.vehicle);
    Line(io.out, "radio type: " + r.radioType);
    Line(io.out, "temperature: " + r.temp);
    Line(io.out, "CAN messages/s: " + r.canMsgsSec);
    Line(io.out, "stalk button: " + r.stalkBtn + ", release delay " + r.stalkReleaseDelay);
    Line(io.out, "speed: " + r.speed);
    Line(io.out, "Vref: " + r.vref + ", pull-up voltage: " + r.pullupVoltage + ", ignition: " + r.ignSense);
    for (std::size_t k = 0; k < r.an.size(); ++k)
        Line(io.out, Format("AN%zu: %s, %s", k + 1, r.an[k].c_str(), r.anPuLabel[k].c_str()));
    Line(io.out, "AN5: " + r.an5 + ", S14: " + r.s14 + ", S48: " + r.s48);
    Line(io.out, Format("accessory %s, illumination %s, park brake %s, reverse %s", yes(r.accessory),
                        yes(r.illumination), yes(r.parkbrake), yes(r.reverseGear)));
    Line(io.out, Format("J1 %s, J2 %s, J3 %s", yes(r.j[0]), yes(r.j[1]), yes(r.j[2])));
}

namespace {

// Whether path can be written without touching it: an existing file must be writable,
// a new one needs a writable folder.
bool CanWrite(const std::string& path) {
    if (::access(path.c_str(), F_OK) == 0) return ::access(path.c_str(), W_OK) == 0;
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

bool Capture::CanStart() const {
    if (o_.out.empty() || CanWrite(o_.out)) return true;
    Error(io_, "cannot write " + o_.out);
    return false;
}

void Capture::Write(const std::string& text) {
    if (failed_) return;
    if (!o_.out.empty() && !file_) {
        file_.reset(std::fopen(o_.out.c_str(), "w"));
        if (!file_) {
            failed_ = true;
            openError_ = "cannot write " + o_.out;
            return;
        }
        out_ = file_.get();
    }
    started_ = true;
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0)
        failed_ = true;
}

int Capture::End(const char* unwritten) {
    if (std::fflush(out_) != 0) failed_ = true;
    // Asked before the file is closed: a FIFO named by --out can lose its reader too.
    const bool gone = failed_ && openError_.empty() && ReaderGone(out_);
    if (file_ && std::fclose(file_.release()) != 0) failed_ = true;
    out_ = io_.out;
    if (!failed_) return kExitDone;
    // A reader that went away ends the capture short, without a message.
    if (!gone) Error(io_, openError_.empty() ? unwritten : openError_);
    return kExitFailed;
}

void Progress::Show(std::uint32_t total, std::uint32_t position) {
    // The sequence ends with a block past the image's end, so position can pass total.
    const int percent =
        total == 0 ? 100
                   : static_cast<int>(std::min<std::uint64_t>(std::uint64_t{position} * 100 / total, 100));
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    if (io_.errIsTerminal) {
        io_.told->barOpen = true;
        const int filled = percent * 40 / 100;
        std::fprintf(io_.err, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(40 - filled), ' ').c_str(), percent);
    } else {
        std::fprintf(io_.err, "%d%%\n", percent);
    }
    std::fflush(io_.err);
}

void Progress::End() {
    if (io_.told->barOpen) std::fputc('\n', io_.err);
    io_.told->barOpen = false;
}

bool OutputIntact(const Io& io) { return std::ferror(io.out) == 0; }

bool ReaderGone(std::FILE* out) {
    // Asked of the stream itself rather than errno, which later calls overwrite: the
    // write end of a pipe or socket whose reader closed polls as an error or hang-up.
    const int fd = ::fileno(out);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return false;
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

void Error(const Io& io, const std::string& text) {
    Note(io, text);
    io.told->errors.push_back(text);
}

int Finish(const Options& o, const Io& io, int code) {
    // What was printed must have arrived: a full disk is a failure. A reader that went away
    // (head, a closed pager) is not: the command's work is done, and nobody is left to tell.
    if (std::fflush(io.out) != 0 || !OutputIntact(io)) {
        // Nothing more can go to out; a command that failed has said why already.
        if (code != kExitDone || ReaderGone(io.out)) return code;
        Error(io, "the output could not be written");
        return kExitFailed;
    }
    if (code == kExitDone || !o.json || io.told->summarized) return code;
    const auto& errors = io.told->errors;
    std::vector<Json> messages(errors.begin(), errors.end());
    PrintJson(io, Json::Object({{"error", errors.empty() ? "failed" : errors.back()},
                                {"exitCode", code},
                                {"messages", Json::Array(std::move(messages))}}));
    if ((std::fflush(io.out) != 0 || !OutputIntact(io)) && !ReaderGone(io.out))
        Error(io, "the output could not be written");
    return code;
}

}  // namespace swc::ctl
