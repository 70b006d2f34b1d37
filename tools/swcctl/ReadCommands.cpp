/*
 * Carries out the commands that only report: what one box is, which boxes are attached, what each
 * button row does and which head units the database holds. Info and show open a box through
 * MakeBox and Open, then print what the connection left in its BoxInfo and rows. List enumerates
 * the devices first and connects to each in turn through a backend narrowed to its path, while
 * headunits needs no box. Text goes out line by line, but JSON is gathered and printed as one
 * object at the end, so a command that stops early prints none of it here.
 */
#include <algorithm>

#include "Args.h"
#include "CommandParts.h"
#include "Commands.h"
#include "CtlBox.h"
#include "Output.h"
#include "link/Hid.h"
#include "link/HidTransport.h"

namespace swc::ctl {

namespace {

using Clock = LoopRuntime::Clock;

}  // namespace

int RunInfo(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    // Need::Box is enough, since the output below copes with a box whose configuration was not
    // read.
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    const BoxInfo& i = box->Info();
    if (o.json) {
        JsonMembers j{
            {"mode", BoxModeName(i.mode)}, {"product", i.product ? Json(*i.product) : Json(nullptr)},
            {"communication", i.commName}, {"productId", i.productId},
            {"version", i.version},        {"date", OrNull(i.date)}};
        // Without a read configuration these keys are absent, not null, so a script has to test
        // for them. Once it is read, an unknown vehicle name or head unit is null inside them.
        if (i.configRead) {
            j.push_back({"vehicle", Json::Object({{"id", i.vehicleId}, {"name", OrNull(i.vehicleName)}})});
            j.push_back({"headunit", HeadunitJson(i.headunit)});
            j.push_back({"storedData", Json::Object({{"line", i.storedData},
                                                     {"valid", i.valid},
                                                     {"deleted", i.deleted},
                                                     {"empty", i.empty},
                                                     {"invalid", i.invalid}})});
        }
        PrintJson(io, Json::Object(std::move(j)));
        return kExitDone;
    }
    Line(io.out, std::string("mode: ") + BoxModeText(i.mode));
    Line(io.out, "product: " + i.product.value_or("none"));
    Line(io.out, "interface software: " + i.version + (i.date.empty() ? "" : " - " + i.date));
    if (i.configRead) {
        // The number is printed even when the database has no name for it: id 7 without a name
        // gives "vehicle: 7 unknown".
        Line(io.out, Format("vehicle: %d %s", i.vehicleId,
                            i.vehicleName.empty() ? "unknown" : i.vehicleName.c_str()));
        Line(io.out, "head unit: " + HeadunitText(i.headunit));
        Line(io.out, "stored data: " + i.storedData);
    }
    return kExitDone;
}

namespace {

// How --device names the box at this path of the back end the device choice selects.
std::string DeviceName(const std::string& choice, const std::string& path) {
    // No choice counts as hid, and a choice that already holds a path gets this box's path
    // instead: /dev/hidraw0 becomes hid:/dev/hidraw0. Any other choice is returned whole and the
    // path is not used.
    if (choice.empty() || choice == "hid" || choice.starts_with("hid:")) return "hid:" + path;
    return choice;
}

// The boxes attached; with --wait, once there is one (or the wait is over or interrupted).
std::vector<HidDeviceInfo> Attached(const Options& o, LoopRuntime& loop, const Io& io) {
    // Listed once before any waiting, so a box already attached is found without delay. Each
    // listing asks for a fresh backend.
    std::vector<HidDeviceInfo> devices = o.backend()->List(kVendorId, kProductId);
    const auto start = Clock::now();
    const auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.wait.value_or(0)));
    // Without --wait the loop is not entered; a wait of 0 skips the clock test and ends only with
    // a box or Ctrl-C. An empty result therefore covers both a wait that ran out and one that was
    // interrupted.
    for (bool waiting = false;
         devices.empty() && o.wait && !loop.Interrupted() && (*o.wait == 0 || Clock::now() - start < limit);
         waiting = true) {
        // Said at the first round only, and only to a terminal, so that captured error output
        // stays free of it.
        if (!waiting && io.errIsTerminal) Note(io, kWaitingMessage);
        loop.RunFor(std::chrono::milliseconds(250));
        devices = o.backend()->List(kVendorId, kProductId);
    }
    return devices;
}

}  // namespace

int RunList(const Options& o, LoopRuntime& loop, const Io& io) {
    const std::vector<HidDeviceInfo> devices = Attached(o, loop, io);
    std::vector<Json> list;
    int found = 0, unreadable = 0;
    for (const HidDeviceInfo& d : devices) {
        Options one = o;
        // Narrows the user's backend to the one listed device, or each round could open the same
        // box again. The path is copied, but o is held by reference, so this copy of the options
        // must not outlive the command.
        one.backend = [&o, path = d.path] {
            auto backend = o.backend();
            backend->OnlyPath(path);
            return backend;
        };
        auto box = MakeBox(one, loop, io);
        // The device was just listed, so there is no waiting, and identification is enough for the
        // table, so the rows are not read. Connect is called directly because a box that fails
        // should become a line of the list, not end the command.
        const ConnectResult connected = box->Connect(std::nullopt, false);
        if (connected == ConnectResult::NoInterface) continue;  // gone since it was listed
        // Ctrl-C ends the whole list: text lines already printed stay, but the JSON gathered so
        // far is dropped.
        if (connected == ConnectResult::Interrupted) return ConnectCode(connected, io);
        const std::string device = DeviceName(o.deviceChoice, d.path);
        // The heading waits for the first box that gets a line, so devices that vanished after the
        // listing leave no bare heading. Boxes that could not be identified count as found too.
        if (found++ == 0 && !o.json)
            Line(io.out, Format("%-24s %-12s %-28s %s", "DEVICE", "MODE", "PRODUCT", "SOFTWARE"));
        const BoxInfo& i = box->Info();
        if (connected == ConnectResult::Failed) {
            ++unreadable;
            // A null mode marks this box for a script, since an identified one has a mode name
            // here. A null product alone would not do, as an identified box can lack one as well.
            if (o.json)
                list.push_back(Json::Object(
                    {{"device", device}, {"mode", nullptr}, {"product", nullptr}, {"version", nullptr}}));
            else
                Line(io.out, Format("%-24s %s", device.c_str(), "(could not be identified)"));
            continue;
        }
        const std::string software = i.version + (i.date.empty() ? "" : " - " + i.date);
        if (o.json)
            list.push_back(Json::Object({{"device", device},
                                         {"mode", BoxModeName(i.mode)},
                                         {"product", i.product ? Json(*i.product) : Json(nullptr)},
                                         {"version", i.version},
                                         {"date", OrNull(i.date)}}));
        else
            Line(io.out, Format("%-24s %-13s %-28s %s", device.c_str(), BoxModeName(i.mode),
                                i.product.value_or("-").c_str(), software.c_str()));
    }
    if (found == 0) {
        // When devices were listed but all had gone, Connect has already passed this message to
        // each box's error sink, so only an empty listing needs it here.
        if (devices.empty()) Error(io, GetLangText(GetConfig().Language, TextId::NoInterface));
        return kExitNoInterface;
    }
    if (o.json) PrintJson(io, Json::Object({{"boxes", Json::Array(std::move(list))}}));
    // A box that is there but could not be identified (busy, or not answering) is no success.
    return unreadable == 0 ? kExitDone : kExitFailed;
}

int RunShow(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    // The table is made of rows, so this command asks Open for them, where info is content with
    // any box.
    if (const int code = Open(*box, o, io, Need::Rows); code != kExitDone) return code;
    const BoxInfo& i = box->Info();
    const auto rows = box->Ops().Rows();
    // A feature the head unit lacks: its name from the database, and that it is not on this head unit.
    auto featureText = [](bool shown, const std::string& text, const NotOffered& n) -> std::string {
        // Asked first, so that a button without this kind of press shows a dash whatever the other
        // two arguments hold.
        if (!shown) return "-";
        if (n.selected) return Format("%s (id %d, not on this head unit)", n.name.c_str(), n.id);
        return text;
    };
    if (o.json) {
        std::vector<Json> list;
        for (const BoxRow& r : rows) {
            // short and long hold the bare feature name even when the head unit lacks the feature;
            // only the extra keys added below tell the two cases apart.
            JsonMembers row{
                {"index", r.button},
                {"label", r.label},
                {"short", r.HasShort()
                              ? Json(r.shortNotOffered.selected ? r.shortNotOffered.name : r.shortFeature)
                              : Json(nullptr)},
                {"long", r.HasLong() ? Json(r.longNotOffered.selected ? r.longNotOffered.name : r.longFeature)
                                     : Json(nullptr)}};
            // The pairs hold references, so neither NotOffered is copied. A key is added only when
            // its feature is not on the head unit, so a script can take its presence as the mark.
            for (const auto& [key, n] :
                 {std::pair<const char*, const NotOffered&>{"shortNotOnHeadUnit", r.shortNotOffered},
                  std::pair<const char*, const NotOffered&>{"longNotOnHeadUnit", r.longNotOffered}})
                if (n.selected) row.push_back({key, Json::Object({{"id", n.id}, {"name", n.name}})});
            list.push_back(Json::Object(std::move(row)));
        }
        PrintJson(io, Json::Object(
                          {{"vehicle", Json::Object({{"id", i.vehicleId}, {"name", OrNull(i.vehicleName)}})},
                           {"headunit", HeadunitJson(i.headunit)},
                           {"rows", Json::Array(std::move(list))}}));
        return kExitDone;
    }
    Line(io.out, Format("vehicle: %d %s", i.vehicleId, i.vehicleName.c_str()));
    Line(io.out, "head unit: " + HeadunitText(i.headunit));
    Line(io.out, Format("%-5s %-22s %-24s %s", "ROW", "BUTTON", "SHORT PRESS", "LONG PRESS"));
    for (const BoxRow& r : rows) {
        // The widths are minimums: a longer label is not cut but pushes the rest of its line to
        // the right.
        Line(io.out, Format("%-5d %-22s %-24s %s", r.button, r.label.c_str(),
                            featureText(r.HasShort(), r.shortFeature, r.shortNotOffered).c_str(),
                            featureText(r.HasLong(), r.longFeature, r.longNotOffered).c_str()));
    }
    return kExitDone;
}

int RunHeadunits(const Options& o, LoopRuntime&, const Io& io) {
    // The database's list as it stands, ids repeated: what --headunit chooses from.
    const auto& all = GetConfig().Headunits;
    std::vector<Json> list;
    if (!o.json) Line(io.out, Format("%-5s %-3s %s", "INDEX", "ID", "NAME"));
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (o.json) {
            // The index comes first and is what identifies an entry, because two entries can share
            // an id. The third head unit gets index 2, followed by the members of HeadunitJson.
            Json entry = Json::Object({{"index", k}});
            // The range is a data member of the temporary that HeadunitJson returns, which keeps
            // that temporary alive for the whole loop. An accessor returning a reference would not
            // do so before C++23. The address passed is never null, so the value is an object with
            // members to move.
            for (cfgfile::json::Member& m : HeadunitJson(&all[k]).members)
                entry.members.push_back(std::move(m));
            list.push_back(std::move(entry));
        } else {
            // Three hexadecimal digits, the same form as patchLead in the JSON: id 26 is shown as
            // 01A.
            Line(io.out, Format("%-5zu %03X %s", k, static_cast<unsigned>(all[k].Id),
                                ShownName(all[k].Name).c_str()));
        }
    }
    // Printed even for an empty database, as an object with an empty array, so a script can parse
    // the output in either case.
    if (o.json) PrintJson(io, Json::Object({{"headunits", Json::Array(std::move(list))}}));
    return kExitDone;
}

}  // namespace swc::ctl
