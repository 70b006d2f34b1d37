#include "report/ReportCollect.h"

#include <ctime>

#include "link/Hid.h"
#include "session/BoxOps.h"
#include "swc/Swc.h"
#include "version/Version.h"

namespace swc::report {

std::string UtcText(std::int64_t wallMs) {
    const std::time_t t = static_cast<std::time_t>(wallMs / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

ServiceReport CollectReport(BoxOps& box, const ReportContext& context) {
    ServiceReport r;
    r.toolVersion = kVersion;
    r.system = context.system;
    r.savedUtc = UtcText(context.nowWallMs);

    const BoxInfo& info = box.Info();
    r.mode = BoxModeName(info.mode);
    r.commName = info.commName;
    r.product = info.product;
    r.softwareVersion = info.softwareVersion;
    r.version = info.version;
    r.date = info.date;
    r.productId = info.productId;
    const THID& link = box.Link();
    const auto boot = link.BootIdBlock();
    const auto app = link.AppInfoBlock();
    r.bootId.assign(boot.begin(), boot.end());
    r.appInfo.assign(app.begin(), app.end());
    r.crcValid = link.CrcFlag();

    r.configRead = info.configRead;
    if (info.configRead) {
        const TSwc& swc = box.Swc();
        const auto image = swc.GetRawDump();
        r.image.assign(image.begin(), image.end());
        r.vehicleHeader.assign(swc.VehHeader().begin(), swc.VehHeader().end());
        r.vehicleTable.assign(swc.VehTable().begin(), swc.VehTable().end());
        r.analogue = swc.AdcReplies();
        r.storedData = info.storedData;
        r.valid = info.valid;
        r.deleted = info.deleted;
        r.empty = info.empty;
        r.invalid = info.invalid;
        r.vehicleId = info.vehicleId;
        r.vehicleName = info.vehicleName;
        if (info.headunit) r.headunit = info.headunit->Name;
        r.notUsable = info.notUsable;
        for (const BoxRow& row : box.Rows()) r.rows.push_back({row.label, row.shortFeature, row.longFeature});
        r.configFile = box.FileOfBox().text;
    }

    const DiagRecording& recording = box.Recording();
    for (std::size_t i = 0; i < recording.Size(); ++i) {
        const DiagRecord& rec = recording.At(i);
        r.readings.push_back({rec.ms, rec.wallMs, rec.payload});
    }
    const J1850FrameRing& frames = box.J1850().FrameLog();
    for (std::int32_t i = 0; i < frames.Count(); ++i) r.j1850.push_back(frames.At(i));
    r.log = context.log;
    r.linkFrames = context.linkFrames;
    return r;
}

}  // namespace swc::report
