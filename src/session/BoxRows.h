#pragma once
// The rows of the "SWC" page and the head unit they are laid out for.
#include <string>
#include <vector>

#include "session/BoxTypes.h"

namespace swc {

class BoxContext;

class BoxRows {
public:
    explicit BoxRows(BoxContext& ctx) : ctx_(ctx) {}

    std::vector<BoxRow> Rows() const;
    const THeadunit* Headunit() const;
    std::string SetRow(const BoxRow& row, bool longPress, int position);
    std::string SetRow(int index, bool longPress, int position);
    void ResetRows();
    std::string SelectHeadunit(int index);
    // The "!" marks of the page.
    bool VehicleWarning() const;
    bool HeadunitWarning() const;

private:
    BoxContext& ctx_;
};

}  // namespace swc
