/*
 * Builds a session over an in-process simulated box and drives it on virtual time. The constructor
 * wires session, views and link callbacks and opens the link. Connect then runs the link's start
 * sequence, after which Read, Pick and ClickSave act as the user would. The waits advance the
 * runtime until a flag, state or result changes, and the box's recorded requests show what was
 * sent. The link, flash and update pointers belong to the session and are valid only while it
 * lives.
 */
#include "support/SwcRig.h"

#include <algorithm>

#include "sim/SimBackend.h"
#include "support/BoxClock.h"

namespace swc::test {

namespace {

// Works one character at a time, so the ampersand of an entity just added is not escaped again.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string ConfigDocument(const std::vector<TVehicleButton>& buttons,
                           const std::vector<THeadunit>& headunits) {
    std::string doc = "<CALZOR><VehicleList><Vehicle id=\"246\" name=\" Honda Sedan \"/></VehicleList>";
    doc += "<VehicleButtonList>";
    for (const auto& b : buttons) {
        doc += "<Button mask=\"" + std::to_string(b.Mask) + "\" text=\"" + Escape(b.Text) +
               "\" defaultfeature=\"" + std::to_string(b.DefaultFeature) + "\"/>";
    }
    doc += "</VehicleButtonList><HeadunitList>";
    for (const auto& h : headunits) {
        char id[8];
        // Pads to three hex digits: an Id of 26 is written as 01A.
        std::snprintf(id, sizeof id, "%03X", h.Id);
        doc += "<Headunit name=\"" + Escape(h.Name) + "\" id=\"" + id + "\">";
        for (const auto& f : h.Features)
            doc += "<Feature id=\"" + std::to_string(f.Id) + "\" text=\"" + Escape(f.Text) + "\"/>";
        doc += "</Headunit>";
    }
    doc += "</HeadunitList><Language name=\"English\">";
    // The texts come from the built-in configuration, each with its index as id, whatever buttons
    // and head units were passed.
    const auto& texts = GetConfig().Language.Texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        doc += "<Text id=\"" + std::to_string(i) + "\" string=\"" + Escape(texts[i]) + "\"/>";
    doc += "</Language></CALZOR>";
    return doc;
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    // Keeps the low eight bits, so 0x1FF and -1 both become 0xFF.
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

void FakeUpdateDialog::ShowModal() {
    ++shows;
    modal = true;
    if (onShown) onShown();
    // Results add up over all shows, so the second show waits until two are recorded.
    const auto expected = static_cast<std::size_t>(shows);
    closedWithoutResult =
        closeWithinMs <= 0 ||
        !runtime_.AdvanceUntil([&] { return results.size() >= expected; }, 1, closeWithinMs);
    modal = false;
}

void FakeUpdateDialog::ShowResult(bool succeeded) {
    results.push_back(succeeded);
    resultWhileModal.push_back(modal);
}

SwcRig::SwcRig(const TConfig* config) {
    session = std::make_unique<Session>(runtime, dialogs, std::make_unique<SimBackend>(simDevice),
                                        config ? config : &GetConfig());
    session->Attach(window, view, &updateDialog);
    session->Start({}, "");
    session->SetDebug(true, kDebugAll);
    link = &session->Link();
    // The hold keeps references to the link and the box, so link must be set before this.
    HoldClockForBox(runtime, *link, sim);
    flash = &session->Flash();
    nvm = &session->FlashNvm();
    updateCommand = &session->Update();
    swc.session = session.get();
    // Replies take the session's routing; the supervisor's reactions are the session
    // tests' business.
    link->OnLinkReady = [this] { linkReady = true; };
    link->OnTimeout = [this] { LinkLost(); };
    link->OnDeviceLost = [this] { LinkLost(); };
    link->OpenDevice(kVendorId, kProductId);
}

SwcRig::~SwcRig() {
    session->Detach();
    link->CloseDevice();
}

void SwcRig::LinkLost() {
    updateCommand->LinkLost();
    // Swc() can be null, and then only the update command is told.
    if (swc.session && swc.session->Swc()) swc->LinkLost();
}

bool SwcRig::Connect() {
    // Cleared first, or the flag from an earlier connect would end the wait at once.
    linkReady = false;
    link->StartLink();
    return runtime.AdvanceUntil([this] { return linkReady; });
}

bool SwcRig::Reconnect() {
    link->CloseDevice();
    sim.Replug();
    return link->OpenDevice(kVendorId, kProductId) && Connect();
}

void SwcRig::Pick(int row, const std::string& feature) {
    const auto& features = swc->SelectedHeadunit()->Features;
    const auto it =
        std::find_if(features.begin(), features.end(), [&](const TFeature& f) { return f.Text == feature; });
    // The selection is a zero-based index: the third feature gives 2, an unknown text gives -1.
    view.rows.at(static_cast<std::size_t>(row)).selection =
        it == features.end() ? -1 : static_cast<int>(it - features.begin());
}

void SwcRig::ClickSave() {
    // Cleared before the click, so the recorded requests belong to this save alone.
    sim.ClearTraffic();
    view.handlers.updateConfiguration();
}

bool SwcRig::Read() {
    swc->StartRead();
    return runtime.AdvanceUntil([this] { return swc->ReadState() == TSwc::Done; }, 1, 60000);
}

std::vector<std::vector<std::uint8_t>> SwcRig::ConfigRequests() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const SimFrame& f : sim.Requests())
        if (f.command == ReadConfig) out.push_back(f.payload);
    return out;
}

}  // namespace swc::test
