/*
 * Turns the core's structures into JavaScript objects and arrays by copying them one property at a
 * time, so the page holds no reference into C++ memory. The large builders rest on the small
 * helpers: absent text becomes null, lists of text become arrays, and enum values and colours
 * become strings. PlanValue and UpdateCheckValue both make their questions through ConsentEntry,
 * which gives the page one shape for either kind of check. Nothing is remembered between calls, so
 * a returned object is a snapshot and has to be built again to show later changes.
 */
#include "web/WebValues.h"

#include <cmath>

#include "config/Config.h"
#include "core/AppLog.h"

using emscripten::val;

namespace swc {

val Optional(const std::optional<std::string>& text) { return text ? val(*text) : val::null(); }

val Strings(const std::vector<std::string>& items) {
    val out = val::array();
    for (const std::string& s : items) out.call<void>("push", val(s));
    return out;
}

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later. Until it gets a case, such a kind falls through to the last return and is named
// "cannotshow".
const char* ConsentName(cfgfile::ConsentKind kind) {
    switch (kind) {
        case cfgfile::ConsentKind::OtherBox:
            return "otherbox";
        case cfgfile::ConsentKind::CannotShow:
            break;
    }
    return "cannotshow";
}

std::string KindName(MsgKind kind) {
    switch (kind) {
        case MsgKind::Error:
            return "error";
        case MsgKind::Warning:
            return "warning";
        // Plain and Information share one name, so the page cannot tell them apart.
        case MsgKind::Plain:
        case MsgKind::Information:
            break;
    }
    return "information";
}

std::string Css(const Rgb& c) { return Format("rgb(%d,%d,%d)", c.r, c.g, c.b); }

// Red sits in the lowest byte and blue in the third: 0x0080FF gives rgb(255,128,0). The top byte
// is masked away and has no effect.
std::string CssFromBgr(std::uint32_t bgr) {
    return Format("rgb(%u,%u,%u)", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3. The input must be finite and
// fit in 64 bits, as llround's result is unspecified otherwise.
std::int64_t Ms(double ms) { return static_cast<std::int64_t>(std::llround(ms)); }

val InfoValue(const BoxOps& ops, bool simulated) {
    const BoxInfo& i = ops.Info();
    val o = val::object();
    o.set("mode", std::string(BoxModeName(i.mode)));
    o.set("commName", i.commName);
    // The product is optional and becomes null when the box has none, so the page must not treat
    // it as text unchecked.
    o.set("product", Optional(i.product));
    o.set("softwareVersion", i.softwareVersion);
    o.set("version", i.version);
    o.set("date", i.date);
    o.set("productId", i.productId);
    o.set("configRead", i.configRead);
    o.set("vehicleId", i.vehicleId);
    o.set("vehicleName", i.vehicleName);
    // The feature list is left out here to keep the object small; a missing headunit becomes null.
    o.set("headunit", HeadunitValue(i.headunit, false));
    o.set("storedData", i.storedData);
    o.set("valid", i.valid);
    o.set("deleted", i.deleted);
    o.set("empty", i.empty);
    o.set("invalid", i.invalid);
    // The permissions and warnings are asked of ops at this moment, unlike the fields copied from
    // the stored BoxInfo.
    o.set("canConfigure", ops.CanConfigure());
    o.set("canUpdate", ops.UpdateAllowed());
    o.set("notUsable", i.notUsable);
    o.set("vehicleWarning", ops.VehicleWarning());
    o.set("headunitWarning", ops.HeadunitWarning());
    o.set("simulated", simulated);
    val identity = val::object();
    identity.set("ais", i.identity.ais);
    identity.set("ucs", i.identity.ucs);
    identity.set("pid", i.identity.pid);
    identity.set("sv", i.identity.sv);
    o.set("identity", identity);
    return o;
}

namespace {

val ConsentEntry(const char* kind, const std::string& question) {
    val entry = val::object();
    entry.set("kind", std::string(kind));
    entry.set("question", question);
    return entry;
}

val NotOfferedValue(const NotOffered& n) {
    val o = val::object();
    o.set("id", n.id);
    o.set("name", n.name);
    o.set("entry", n.entry);
    o.set("selected", n.selected);
    return o;
}

}  // namespace

val RowsValue(const std::vector<BoxRow>& rows) {
    val out = val::array();
    int index = 0;
    for (const BoxRow& r : rows) {
        val o = val::object();
        // The index is the row's position in the given vector, counted from 0, so it changes
        // meaning if the rows are reordered.
        o.set("index", index++);
        o.set("label", r.label);
        o.set("button", r.button);
        o.set("longButton", r.longButton);
        o.set("shortRow", r.shortRow);
        o.set("longRow", r.longRow);
        o.set("shortPosition", r.shortPosition);
        o.set("longPosition", r.longPosition);
        o.set("shortFeature", r.shortFeature);
        o.set("longFeature", r.longFeature);
        o.set("hasShort", r.HasShort());
        o.set("hasLong", r.HasLong());
        o.set("shortNotOffered", NotOfferedValue(r.shortNotOffered));
        o.set("longNotOffered", NotOfferedValue(r.longNotOffered));
        o.set("storable", r.Storable());
        o.set("reason", r.reason);
        out.call<void>("push", o);
    }
    return out;
}

val HeadunitValue(const THeadunit* h, bool features) {
    if (h == nullptr) return val::null();
    val o = val::object();
    o.set("id", h->Id);
    o.set("name", h->Name);
    // The headunit does not carry its own index, so it is looked up in the configuration that
    // GetConfig() returns.
    o.set("index", HeadunitIndex(GetConfig(), h));
    // Without the flag the features property is absent altogether, which differs from the empty
    // array of a headunit that has no features.
    if (features) {
        val list = val::array();
        for (const TFeature& f : h->Features) {
            val fo = val::object();
            fo.set("id", f.Id);
            fo.set("text", f.Text);
            list.call<void>("push", fo);
        }
        o.set("features", list);
    }
    return o;
}

val DipPictureValue(const std::vector<DipPrimitive>& picture) {
    val out = val::array();
    // The order of the primitives is kept, so a page that draws them in turn paints later ones
    // over earlier ones.
    for (const DipPrimitive& p : picture) {
        val o = val::object();
        o.set("kind", std::string(p.kind == DipPrimitive::Kind::Text ? "text" : "rect"));
        o.set("left", p.left);
        o.set("top", p.top);
        o.set("right", p.right);
        o.set("bottom", p.bottom);
        o.set("colour", Css(p.colour));
        // Only text primitives carry these four properties. For a rect they are undefined, so the
        // page has to look at kind first.
        if (p.kind == DipPrimitive::Kind::Text) {
            o.set("text", p.text);
            o.set("background", Css(p.background));
            o.set("fontHeight", p.fontHeight);
            o.set("fontName", p.fontName);
        }
        out.call<void>("push", o);
    }
    return out;
}

val PlanValue(const FileCheck& c) {
    val o = val::object();
    o.set("ok", c.ok);
    o.set("error", c.error);
    val consents = val::array();
    for (const cfgfile::Consent& consent : c.consents)
        consents.call<void>("push", ConsentEntry(ConsentName(consent.kind), consent.question));
    o.set("consents", consents);
    val changes = val::array();
    for (const cfgfile::PairChange& ch : c.changes) {
        // ChangeRow must return at least four texts in the order button, press, from, to, because
        // they are indexed below without a check. A change in that order has to be made here as
        // well.
        const std::vector<std::string> shown = cfgfile::ChangeRow(ch);
        val row = val::object();
        row.set("button", shown[0]);
        row.set("press", shown[1]);
        row.set("from", shown[2]);
        row.set("to", shown[3]);
        // This flag comes from the change itself, since the row of shown texts does not supply it.
        row.set("cannotTake", ch.cannotTake);
        changes.call<void>("push", row);
    }
    o.set("changes", changes);
    o.set("also", Strings(c.also));
    o.set("question", c.question);
    o.set("unchanged", c.unchanged);
    o.set("kept", c.kept);
    return o;
}

val FileValue(const BoxOps::BoxFile& f) {
    val o = val::object();
    o.set("name", f.name);
    o.set("text", f.text);
    o.set("error", f.error);
    return o;
}

val UpdateCheckValue(const BoxOps::UpdateCheck& check) {
    val o = val::object();
    o.set("error", check.error);
    val consents = val::array();
    // Kinds and questions are two vectors matched by position. The loop ends with the shorter one,
    // so two kinds with one question give a single entry and no index runs past the end.
    for (std::size_t i = 0; i < check.consents.size() && i < check.questions.size(); ++i)
        consents.call<void>("push", ConsentEntry(UpdateConsentName(check.consents[i]), check.questions[i]));
    o.set("consents", consents);
    return o;
}

val ReadingsValue(const DiagReadings& d) {
    val o = val::object();
    o.set("vehicle", d.vehicle);
    o.set("radioType", d.radioType);
    o.set("temp", d.temp);
    o.set("canMsgsSec", d.canMsgsSec);
    o.set("stalkBtn", d.stalkBtn);
    o.set("stalkReleaseDelay", d.stalkReleaseDelay);
    o.set("speed", d.speed);
    o.set("vref", d.vref);
    o.set("pullupVoltage", d.pullupVoltage);
    o.set("ignSense", d.ignSense);
    // The braces build a temporary vector from the range, which lives until Strings has copied its
    // texts into the array.
    o.set("an", Strings({d.an.begin(), d.an.end()}));
    o.set("an5", d.an5);
    o.set("s14", d.s14);
    o.set("s48", d.s48);
    o.set("anPuLabel", Strings({d.anPuLabel.begin(), d.anPuLabel.end()}));
    val pu = val::array();
    for (int v : d.anPullUp) pu.call<void>("push", v);
    o.set("anPullUp", pu);
    o.set("accessory", d.accessory);
    o.set("illumination", d.illumination);
    o.set("parkbrake", d.parkbrake);
    o.set("reverseGear", d.reverseGear);
    // Numbers and flags are pushed one by one because Strings takes only text; each array index
    // matches the index in the core's data.
    val ups = val::array();
    for (bool b : d.pullUps) ups.call<void>("push", b);
    o.set("pullUps", ups);
    val j = val::array();
    for (bool b : d.j) j.call<void>("push", b);
    o.set("j", j);
    return o;
}

}  // namespace swc
