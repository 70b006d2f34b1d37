/*
 * Stands in for the settings page by keeping the latest state it was given in public fields, with
 * no drawing and no event loop. Calls from the tested object overwrite rows, labels and head unit
 * data, and the selection getters hand the stored values back to it. In the other direction,
 * PickHeadunit plays the user and calls the stored handler, so SetHandlers has to come first for a
 * pick to have an effect. ShownRows and ShownLabels condense the state into short strings that a
 * test can compare in one step.
 */
#pragma once
// A page for TSwc that records what it was told, as the Qt page would show it.
#include <array>
#include <string>
#include <vector>

#include "swc/Swc.h"

namespace swc::test {

class FakeSwcView : public SwcView {
public:
    struct Row {
        std::vector<std::string> items;
        int selection = -1;
        bool visible = true;  // the page's lists start hidden only once TSwc hides them
        bool enabled = true;
        std::string tooltip;
    };
    struct Label {
        std::string caption;
        bool visible = true;
    };

    void SetHandlers(SwcHandlers h) override { handlers = std::move(h); }

    void SetRowItems(int row, const std::vector<std::string>& items) override {
        // New items drop the old selection, so a caller has to fill the row first and select
        // afterwards. at() throws for a row outside the array, negative ones included.
        rows.at(row).items = items;
        rows.at(row).selection = -1;
    }
    // The index is stored unchecked; ShownRows treats one outside the items as no entry.
    void SetRowSelection(int row, int index) override { rows.at(row).selection = index; }
    int RowSelection(int row) const override { return rows.at(row).selection; }
    void SetRowVisible(int row, bool visible) override { rows.at(row).visible = visible; }
    void SetRowEnabled(int row, bool enabled, const std::string& tooltip) override {
        rows.at(row).enabled = enabled;
        rows.at(row).tooltip = tooltip;
    }
    void SetSaveEnabled(bool enabled) override { saveEnabled = enabled; }
    void SetLabelCaption(int label, const std::string& caption) override {
        labels.at(label).caption = caption;
    }
    void SetLabelVisible(int label, bool visible) override { labels.at(label).visible = visible; }
    void SetColumnHeadingsVisible(bool visible) override { headingsVisible = visible; }

    void SetVehicleText(const std::string& text) override { vehicleText = text; }
    void SetVehicleWarningVisible(bool visible) override { vehicleWarning = visible; }
    void SetHeadunitItems(const std::vector<std::string>& names) override {
        headunitItems = names;
        headunitSelection = -1;
    }
    // Setting the selection from the program does not call the handler; only PickHeadunit does.
    void SetHeadunitSelection(int index) override { headunitSelection = index; }
    int HeadunitSelection() const override { return headunitSelection; }
    void SetHeadunitWarningVisible(bool visible) override { headunitWarning = visible; }
    void PaintDip(const std::vector<DipPrimitive>& steps) override { dip = steps; }

    // The user picks a head unit in the list.
    void PickHeadunit(int index) {
        // The selection is stored before the handler runs, because a handler that asks
        // HeadunitSelection must see the new choice.
        headunitSelection = index;
        // Calling an empty std::function throws, so a pick without a handler just changes the
        // selection.
        if (handlers.headunitSelect) handlers.headunitSelect();
    }

    // The visible rows as "row:selected text" (or "row:-" for no entry), top to bottom.
    std::vector<std::string> ShownRows() const {
        std::vector<std::string> out;
        for (int r = 0; r < kSwcRowCount; ++r) {
            const Row& row = rows[static_cast<std::size_t>(r)];
            // Hidden rows are left out but the others keep their own numbers. With row 0 hidden
            // and row 1 holding {"A", "B"} at selection 1, the result is {"1:B"}; at selection -1
            // it is {"1:-"}.
            if (!row.visible) continue;
            const bool has = row.selection >= 0 && row.selection < static_cast<int>(row.items.size());
            out.push_back(std::to_string(r) + ":" +
                          (has ? row.items[static_cast<std::size_t>(row.selection)] : "-"));
        }
        return out;
    }
    std::vector<std::string> ShownLabels() const {
        std::vector<std::string> out;
        for (int l = 0; l < kSwcLabelCount; ++l) {
            if (labels[static_cast<std::size_t>(l)].visible)
                out.push_back(std::to_string(l) + ":" + labels[static_cast<std::size_t>(l)].caption);
        }
        return out;
    }

    SwcHandlers handlers;
    std::array<Row, kSwcRowCount> rows;
    std::array<Label, kSwcLabelCount> labels;
    bool headingsVisible = true;
    bool saveEnabled = true;
    std::string vehicleText;
    bool vehicleWarning = false;
    std::vector<std::string> headunitItems;
    int headunitSelection = -1;
    bool headunitWarning = false;
    std::vector<DipPrimitive> dip;
};

}  // namespace swc::test
