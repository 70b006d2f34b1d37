// The rows of the "SWC" page and the head unit they are laid out for.
#include "session/BoxRows.h"

#include <algorithm>

#include "core/Count.h"
#include "session/BoxContext.h"
#include "swc/Swc.h"

namespace swc {

// Turns the page's two columns of rows into one list of BoxRow records and carries a front end's
// choices back to the page. Rows reads the page and the box's data afresh on each call; SetRow,
// ResetRows and SelectHeadunit change them and then report through RowsChanged. An unusable box,
// one whose info.notUsable holds a text, yields an empty list and takes no row change. Refusals
// come back as text, and an empty string means the change was made.
const THeadunit* BoxRows::Headunit() const { return ctx_.swc().SelectedHeadunit(); }

// Row r of the first column holds a button's short press and row r + kSwcColumnRows its long
// press, so both are folded into one entry. A hidden side gets -1 for its row and position, which
// SetRow later refuses as a press the row lacks.
std::vector<BoxRow> BoxRows::Rows() const {
    // The user chooses on the page shown: on the window's session the context's page is a copy.
    ctx_.page.TakeChoices(ctx_.session.SwcPage());
    const headless::Page& page = ctx_.page;
    const TSwc& swc = ctx_.swc();
    const auto& buttons = swc.RowButton();
    const int storable = swc.StorableButtons();
    std::vector<BoxRow> rows;
    // A page the window hides shows no rows.
    if (Headunit() == nullptr || !ctx_.info.notUsable.empty()) return rows;
    for (int r = 0; r < kSwcColumnRows; ++r) {
        const int l = r + kSwcColumnRows;
        const auto ri = static_cast<std::size_t>(r), li = static_cast<std::size_t>(l);
        const bool left = page.rows[ri].visible;
        const bool right = page.rows[li].visible;
        // Pairs hidden on both sides are left out, so an index into the result is not a page row:
        // with page row 0 hidden, index 0 is page row 1.
        if (!left && !right) continue;
        BoxRow view;
        view.shortRow = left ? r : -1;
        view.longRow = right ? l : -1;
        view.button = left ? buttons[ri] : buttons[li];
        view.longButton = right ? buttons[li] : -1;
        // The page's own label wins; a row with just a long press, or with its label hidden, takes
        // the button's text from the configuration, if the button number lies within that list.
        if (left && page.labelVisible[ri])
            view.label = page.labels[ri];
        else if (const auto& all = GetConfig().Buttons;
                 view.button >= 0 && static_cast<std::size_t>(view.button) < all.size())
            view.label = all[static_cast<std::size_t>(view.button)].Text;
        view.label = ShownName(view.label);
        view.shortFeature = ShownName(page.SelectedText(r));
        view.longFeature = ShownName(page.SelectedText(l));
        view.shortPosition = left ? page.rows[ri].selection : -1;
        view.longPosition = right ? page.rows[li].selection : -1;
        // A stored feature the head unit lacks is the entry after its features.
        const int offered = static_cast<int>(Headunit()->Features.size());
        auto notOffered = [&](int row, NotOffered& out) {
            const headless::Page::Row& shown = page.rows[static_cast<std::size_t>(row)];
            const int id = swc.RowFeatureNotOffered(row);
            // With 12 features the list holds positions 0 to 11 and the stored extra sits at 12. A
            // list of 12 entries or fewer has no such extra, and reading position 12 would run
            // past its end.
            if (id == 0 || static_cast<int>(shown.items.size()) <= offered) return;
            out.id = id;
            out.entry = ShownName(shown.items[static_cast<std::size_t>(offered)]);
            std::string name = out.entry;
            const std::string_view suffix = TSwc::kNotOfferedSuffix;
            // The entry carries a suffix marking it as not offered; name is the feature without
            // it, while entry keeps the text as listed.
            if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
            out.name = ShownName(name);
            out.selected = shown.selection == offered;
        };
        if (left) notOffered(r, view.shortNotOffered);
        if (right) notOffered(l, view.longNotOffered);
        // The row stays listed with its reason, although SetRow refuses it. With 8 storable
        // buttons, numbers 0 to 7 pass and 8 gets the reason.
        if (view.button >= storable)
            view.reason = "the interface stores settings for its first " +
                          CountText(storable, "button", "buttons") + " only";
        rows.push_back(std::move(view));
    }
    return rows;
}

std::string BoxRows::SetRow(const BoxRow& row, bool longPress, int position) {
    const int r = longPress ? row.longRow : row.shortRow;
    const THeadunit* hu = Headunit();
    const TSwc& swc = ctx_.swc();
    // One past the features is the row's stored feature the head unit lacks, where it has one.
    const int entries =
        hu == nullptr ? 0
                      : static_cast<int>(hu->Features.size()) + (swc.RowFeatureNotOffered(r) != 0 ? 1 : 0);
    if (!ctx_.info.notUsable.empty()) return ctx_.info.notUsable;
    // This check must come before the row number indexes RowButton below, since a missing press is
    // -1. With 12 features, position 12 passes just for a row whose stored feature is not offered.
    if (r < 0 || hu == nullptr || position < 0 || position >= entries)
        return "the row '" + row.label + "' has no " + (longPress ? "long" : "short") + " press";
    // The save would leave the choice out while the page showed it.
    if (const int storable = swc.StorableButtons(); swc.RowButton()[static_cast<std::size_t>(r)] >= storable)
        return Format(
            "the row '%s' keeps its default: the interface stores settings for its first %d "
            "buttons only",
            row.label.c_str(), storable);
    ctx_.session.SwcPage().SetRowSelection(r, position);
    ctx_.RowsChanged();
    return {};
}

// The index is resolved against a fresh list, so it can name another row once a head unit change
// has altered which rows are visible.
std::string BoxRows::SetRow(int index, bool longPress, int position) {
    const std::vector<BoxRow> rows = Rows();
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size())
        return "there is no row " + std::to_string(index);
    return SetRow(rows[static_cast<std::size_t>(index)], longPress, position);
}

void BoxRows::ResetRows() {
    if (!ctx_.info.notUsable.empty()) return;
    ctx_.swc().ResetToDefaults();
    ctx_.RowsChanged();
}

std::string BoxRows::SelectHeadunit(int index) {
    const auto& all = GetConfig().Headunits;
    if (index < 0 || static_cast<std::size_t>(index) >= all.size())
        return Format("there is no head unit %d (0 to %d)", index, static_cast<int>(all.size()) - 1);
    // The range is checked first, so a wrong index is reported as such even when the box cannot be
    // configured.
    if (const std::string why = ctx_.WhyNotConfigurable(); !why.empty()) return why;
    // The handler the window's list raises reads the choice from the page.
    ctx_.session.SwcPage().SetHeadunitSelection(index);
    ctx_.swc().HeadunitSelect();
    // The info keeps its own pointer to the head unit, which would still name the previous one
    // without this.
    ctx_.info.headunit = ctx_.swc().SelectedHeadunit();
    ctx_.RowsChanged();
    return {};
}

bool BoxRows::VehicleWarning() const { return ctx_.page.vehicleWarning; }

bool BoxRows::HeadunitWarning() const { return ctx_.page.headunitWarning; }

}  // namespace swc
