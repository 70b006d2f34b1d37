#pragma once
class QApplication;

namespace swc {

// Fusion with a dark graphite palette; without Fusion the platform's default look stays.
void ApplyGraphiteStyle(QApplication& app);

}  // namespace swc
