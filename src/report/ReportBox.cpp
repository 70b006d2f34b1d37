/*
 * Turns a service report back into a simulated box. SelectDevice reads the named report file and
 * wraps the model built by ReportDevice in a backend; other choices go to SelectHidBackend.
 * ReportDevice copies the report into one Replay, which the handlers of the three Serve functions
 * share, so they do not depend on the caller's report. The cursors in it move as requests arrive,
 * so a reply can depend on what was asked before. A handler returns true when it has replied and
 * false to leave the request to the model.
 */
#include "report/ReportBox.h"

#include <algorithm>

#include "core/FileBytes.h"
#include "link/Frame.h"
#include "link/Hid.h"
#include "sim/SimDevice.h"

namespace swc::report {

namespace {

// As the argument of configuration request 2 this asks for the vehicle header; other values are
// offsets into the vehicle table.
constexpr std::uint16_t kHeaderArgument = 0xFFFF;
constexpr std::int64_t kPollMs = 333;

// The offset is clamped first, so one past the end gives an empty part and the subtraction cannot
// wrap: offset 90 of 100 bytes leaves at most 10.
std::span<const std::uint8_t> Part(std::span<const std::uint8_t> data, std::size_t offset) {
    offset = std::min(offset, data.size());
    return data.subspan(offset, std::min(kSimMaxReplyPayload, data.size() - offset));
}

// Low byte first: 00 20 00 00 gives 0x2000. The top byte is widened before its shift, since 0x80
// or more would run into the sign bit of an int. The caller ensures that at + 3 is inside the
// block.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// What the replay keeps between requests, shared by its handlers.
struct Replay {
    ServiceReport report;
    std::size_t nextAnalogue = 0;
    std::optional<std::int64_t> diagStart;  // the box's clock at the first readings asked
    std::size_t nextFrame = 0;
};

// Reads bootId up to byte 35 and appInfo up to byte 59 by index, so both blocks must have their
// full lengths.
void ServeIdentification(SimDevice& dev, const std::shared_ptr<Replay>& replay) {
    const ServiceReport& r = replay->report;
    dev.core.personality = r.mode == "diagnostics" ? SimPersonality::Application : SimPersonality::Bootloader;
    dev.core.usbName = r.commName;
    dev.core.productId = r.productId;
    dev.core.singleResource = r.bootId[24] != 0;
    dev.core.maxProgramLength = Le32(r.bootId, 32);
    dev.core.appCrcValid = r.crcValid;
    dev.core.versionMajor = r.appInfo[58];
    dev.core.versionMinor = r.appInfo[59];
    dev.AddHandler(ReadBootId, [replay](SimDevice& d, const SimRequest&) {
        d.Reply(ReadBootId, replay->report.bootId);
        return true;
    });
    dev.AddHandler(ReadApplicationIdCmd, [replay](SimDevice& d, const SimRequest& req) {
        if (req.payload.empty() || req.payload[0] != 0) return false;
        // The last two of the 60 bytes are the major and minor version, handed to the core above;
        // the reply carries just the block before them.
        d.Reply(ReadApplicationIdCmd, std::span(replay->report.appInfo).first(58));
        return true;
    });
}

// When the configuration was not read, nothing is set here and the model stays as it was built.
void ServeRead(SimDevice& dev, const std::shared_ptr<Replay>& replay) {
    const ServiceReport& r = replay->report;
    if (!r.configRead) return;
    // A whole data flash is served as the model's, so a save changes it as the box's would.
    if (r.image.size() == kSimDataFlashSize) {
        std::copy(r.image.begin(), r.image.end(), dev.core.dataFlash.begin());
        dev.swc.nvmSource = SimNvmSource::DataFlash;
    } else {
        dev.swc.plainImage = r.image;
        dev.swc.nvmSource = SimNvmSource::PlainImage;
    }
    dev.swc.vehHeader = r.vehicleHeader;
    dev.AddConfigHandler(2, [replay](SimDevice& d, const SimRequest& req) {
        const std::uint16_t argument = req.Arg16(1);
        if (argument == kHeaderArgument) {
            replay->nextAnalogue = 0;  // a new read: its readings from the first again
            d.Reply(ReadConfig, replay->report.vehicleHeader);
        } else {
            d.Reply(ReadConfig, Part(replay->report.vehicleTable, argument));
        }
        return true;
    });
    if (r.analogue.empty()) return;
    dev.AddConfigHandler(3, [replay](SimDevice& d, const SimRequest&) {
        const auto& all = replay->report.analogue;
        // Wraps round, so a client that asks more often than the original read still gets a reply:
        // with 3 replies the fourth request gets the first. The check for an empty list above
        // keeps the divisor from being zero.
        d.Reply(ReadConfig, all[replay->nextAnalogue++ % all.size()]);
        return true;
    });
}

void ServeRecordings(SimDevice& dev, const std::shared_ptr<Replay>& replay) {
    const ServiceReport& r = replay->report;
    if (!r.readings.empty()) {
        // The reading due at the time since the first was asked, from the start again after the last.
        dev.AddHandler(ReadDiagnosticsCmd, [replay](SimDevice& d, const SimRequest&) {
            const auto& all = replay->report.readings;
            const std::int64_t now = SimDiagNowMs(d.diag);
            // Time counts from the first request, not from power-on, so the replay begins with the
            // first reading.
            if (!replay->diagStart) replay->diagStart = now;
            const std::int64_t first = all.front().ms;
            // One poll period is added so that the last reading has its turn before the wrap, and
            // so that a single reading does not give a span of zero. Readings at 1000, 1333 and
            // 1666 span 999: 700 ms in, the time is 1700 and the reading at 1666 is due; at 999 ms
            // it is the first again.
            const std::int64_t span = all.back().ms - first + kPollMs;
            const std::int64_t at = first + (now - *replay->diagStart) % span;
            // Finds the first reading later than the time, then steps back one. This needs the
            // readings in ascending order of ms.
            auto due = std::upper_bound(all.begin(), all.end(), at,
                                        [](std::int64_t ms, const ReportReading& x) { return ms < x.ms; });
            if (due != all.begin()) --due;
            d.Reply(ReadDiagnosticsCmd, due->payload);
            return true;
        });
    }
    // The model's bus is silent; the capture is heard at the times the box stamped it.
    dev.diag.bus.clear();
    if (r.j1850.empty()) return;
    // Rewinds the capture and sets the clock skew to the first frame's stamp, so both must change
    // together. It needs at least one frame, which the return above ensures.
    auto start = [replay](SimDevice& d) {
        replay->nextFrame = 0;
        d.diag.clockSkewMs = replay->report.j1850.front().Time;
    };
    start(dev);
    dev.AddPowerOnHook(start);
    dev.AddHandler(ReadJ1850Cmd, [replay](SimDevice& d, const SimRequest&) {
        const auto& all = replay->report.j1850;
        const std::int64_t now = SimDiagNowMs(d.diag);
        // Moves the frames stamped up to now and stops at the first later one, so the capture must
        // be in time order. With stamps 500, 520 and 900, a request at 600 takes two and leaves
        // the third for a later one.
        while (replay->nextFrame < all.size() && all[replay->nextFrame].Time <= now) {
            const TJ1850Frame& f = all[replay->nextFrame++];
            SimJ1850Frame frame;
            frame.length = f.Length;
            frame.crcFlag = f.CrcFlag;
            frame.ifrFlag = f.IfrFlag;
            frame.bytes = f.Bytes;
            d.diag.backlog.push_back(frame);
        }
        return false;  // the model's reply takes them from its backlog
    });
}

}  // namespace

std::shared_ptr<SimDevice> ReportDevice(const ServiceReport& report) {
    auto dev = std::make_shared<SimDevice>();
    auto replay = std::make_shared<Replay>();
    replay->report = report;
    ServeIdentification(*dev, replay);
    ServeRead(*dev, replay);
    ServeRecordings(*dev, replay);
    return dev;
}

std::string ReportShownText(const ServiceReport& report) {
    return "Service report of " + report.product.value_or(report.commName) + " (interface software " +
           report.version + "), saved " + report.savedUtc + ": not a connected interface";
}

// Ends with either a backend or an error for a report choice; the report is filled only along with
// the backend.
ReportSelection SelectDevice(std::string_view deviceChoice) {
    ReportSelection out;
    if (!deviceChoice.starts_with(kReportDevicePrefix)) {
        out.device = SelectHidBackend(deviceChoice);
        return out;
    }
    const std::string path(deviceChoice.substr(kReportDevicePrefix.size()));
    if (path.empty()) {
        out.device.error = "report: needs the report's file (report:FILE)";
        return out;
    }
    const std::optional<std::string> text = ReadFileBytes(path, kMaxReportBytes);
    ReportRead read;
    // No text can mean a file over the limit or one that cannot be read. When ReadProblem finds
    // nothing wrong with the file, its size was the reason.
    if (!text) {
        read.error = ReadProblem(path) == FileProblem::None
                         ? "The report is larger than " + std::to_string(kMaxReportBytes >> 20) + " MiB."
                         : "The report cannot be read.";
    } else {
        read = ReadReport(*text);
    }
    if (!read.report) {
        out.device.error = read.error;
        return out;
    }
    // The device takes its own copy of the report, so it must be built before the next line moves
    // the report out.
    out.device.backend = std::make_unique<SimBackend>(ReportDevice(*read.report));
    out.report = std::move(read.report);
    return out;
}

}  // namespace swc::report
