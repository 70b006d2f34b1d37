#pragma once
// Which readings the plots of the "Diags" page draw, together and in which colour, so
// every front end plots the same series the same way; the drawing is the front end's.
#include <span>
#include <string_view>

namespace swc {

struct DiagSeries {
    std::string_view column;  // the recording's field (DiagFields), e.g. "an1_v"
    std::string_view label;   // the legend's text
    std::string_view colour;  // "#0072B2": tellable apart with any common colour blindness
    // The axis it is read on: 0 the plot's left axis, 1 its right one.
    int axis = 0;
};

struct DiagPlot {
    std::string_view title;
    std::string_view leftUnit;   // "V"
    std::string_view rightUnit;  // empty without a right axis
    std::span<const DiagSeries> series;
};

std::span<const DiagPlot> DiagPlotLayout();

}  // namespace swc
