#pragma once
// The J1850 page as the monitor sees it: each redraw it asks for goes to the page's glue,
// which fetches only the rows it shows.
#include <emscripten/val.h>

#include <string>

#include "diag/J1850.h"

namespace swc {

class JsJ1850View : public J1850View {
public:
    void SetHost(emscripten::val host) { host_ = std::move(host); }
    void SetDataItemCount(int count) override { Tell("dataCount", count); }
    void MakeDataItemVisible(int item) override { Tell("visible", item); }
    void RedrawDataList() override { Tell("redrawData", 0); }
    void ShowFilterIcon(bool shown) override { Tell("filter", shown ? 1 : 0); }
    void SetStaticItemCount(int count) override { Tell("staticCount", count); }
    void RedrawStaticList() override { Tell("redrawStatic", 0); }
    void RedrawStaticRow(int row) override { Tell("staticRow", row); }
    // The window puts the static row count in its caption; the page shows the count itself.
    void SetWindowCaption(const std::string&) override {}

private:
    void Tell(const char* what, int value) {
        if (!host_.isUndefined()) host_.call<void>("changed", std::string(what), value);
    }
    emscripten::val host_ = emscripten::val::undefined();
};

}  // namespace swc
