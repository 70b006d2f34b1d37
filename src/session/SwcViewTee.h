#pragma once
// The "SWC" page TSwc draws on: the page shown, and a copy that the shared operations read
// when the page shown is the window's. What TSwc asks back comes from the page shown, where
// the user chooses.
#include <string>
#include <vector>

#include "swc/Swc.h"

namespace swc {

class SwcViewTee : public SwcView {
public:
    void SetShown(SwcView* shown) { shown_ = shown; }
    void SetCopy(SwcView* copy) { copy_ = copy; }
    SwcView* Copy() const { return copy_; }

    void SetHandlers(SwcHandlers handlers) override {
        if (shown_) shown_->SetHandlers(std::move(handlers));
    }
    void SetRowItems(int row, const std::vector<std::string>& items) override {
        Each([&](SwcView& v) { v.SetRowItems(row, items); });
    }
    void SetRowSelection(int row, int index) override {
        Each([&](SwcView& v) { v.SetRowSelection(row, index); });
    }
    int RowSelection(int row) const override { return shown_ ? shown_->RowSelection(row) : -1; }
    void SetRowVisible(int row, bool visible) override {
        Each([&](SwcView& v) { v.SetRowVisible(row, visible); });
    }
    void SetRowEnabled(int row, bool enabled, const std::string& tooltip) override {
        Each([&](SwcView& v) { v.SetRowEnabled(row, enabled, tooltip); });
    }
    void SetLabelCaption(int label, const std::string& caption) override {
        Each([&](SwcView& v) { v.SetLabelCaption(label, caption); });
    }
    void SetLabelVisible(int label, bool visible) override {
        Each([&](SwcView& v) { v.SetLabelVisible(label, visible); });
    }
    void SetColumnHeadingsVisible(bool visible) override {
        Each([&](SwcView& v) { v.SetColumnHeadingsVisible(visible); });
    }
    void SetSaveEnabled(bool enabled) override {
        Each([&](SwcView& v) { v.SetSaveEnabled(enabled); });
    }
    void SetVehicleText(const std::string& text) override {
        Each([&](SwcView& v) { v.SetVehicleText(text); });
    }
    void SetVehicleWarningVisible(bool visible) override {
        Each([&](SwcView& v) { v.SetVehicleWarningVisible(visible); });
    }
    void SetHeadunitItems(const std::vector<std::string>& names) override {
        Each([&](SwcView& v) { v.SetHeadunitItems(names); });
    }
    void SetHeadunitSelection(int index) override {
        Each([&](SwcView& v) { v.SetHeadunitSelection(index); });
    }
    int HeadunitSelection() const override { return shown_ ? shown_->HeadunitSelection() : -1; }
    void SetHeadunitWarningVisible(bool visible) override {
        Each([&](SwcView& v) { v.SetHeadunitWarningVisible(visible); });
    }
    int DipWidth() const override { return shown_ ? shown_->DipWidth() : kDipWidth; }
    int DipHeight() const override { return shown_ ? shown_->DipHeight() : kDipHeight; }
    void PaintDip(const std::vector<DipPrimitive>& steps) override {
        Each([&](SwcView& v) { v.PaintDip(steps); });
    }

private:
    template <class Call>
    void Each(const Call& call) {
        if (shown_) call(*shown_);
        if (copy_ && copy_ != shown_) call(*copy_);
    }

    SwcView* shown_ = nullptr;
    SwcView* copy_ = nullptr;
};

}  // namespace swc
