#pragma once
// The plots of the "Diags" page: every reading recorded while the page is shown, drawn over
// time, and saved as CSV. The recording (the window's operations keep it, and its service
// report holds the same readings) and what each plot draws are the core's; this only draws
// them. Its controls sit on the sheet beside the page's groups, the plots below them.
#include <QObject>
#include <array>
#include <string>
#include <vector>

#include "diag/DiagRecording.h"

class QChart;
class QChartView;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QValueAxis;
class QWidget;

namespace swc {

class Dialogs;

class DiagsPlots : public QObject {
public:
    // The plots' time windows, in seconds; the first shown is 60.
    static constexpr std::array<int, 6> kWindowSeconds = {10, 30, 60, 120, 300, 600};

    // Draws recording, kept elsewhere and read only when the plots are told or asked.
    DiagsPlots(QWidget* sheet, Dialogs& dialogs, const DiagRecording& recording);
    ~DiagsPlots() override;

    // A reading was added to the recording: counted at once, drawn unless paused.
    void Recorded();
    const DiagRecording& Recording() const { return recording_; }

    void SetWindowSeconds(int seconds);
    int WindowSeconds() const { return windowSeconds_; }
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    // The values and time of the reading nearest to ms (since the recording's start), as
    // the cursor shows them; empty when nothing is recorded.
    std::string CursorText(std::int64_t ms) const;
    // Asks where, then writes the recording there; false when cancelled or not written.
    bool SaveRecording();
    // Writes the recording to path; why not, empty when written.
    std::string WriteRecording(const std::string& path) const;

    struct Plot {
        QChartView* view = nullptr;
        QChart* chart = nullptr;
        QValueAxis* time = nullptr;
        std::array<QValueAxis*, 2> values{};
        std::vector<QLineSeries*> series;
        std::vector<const DiagField*> fields;
        std::vector<int> axes;
        QScatterSeries* markers = nullptr;
    };
    const std::vector<Plot>& Plots() const { return plots_; }

    QGroupBox* RecordingGroup = nullptr;
    QComboBox* WindowBox = nullptr;
    QPushButton* PauseBtn = nullptr;
    QPushButton* SaveRecordingBtn = nullptr;
    QLabel* RecordedLabel = nullptr;
    QLabel* CursorLabel = nullptr;
    QWidget* PlotsArea = nullptr;

private:
    void CreateControls(QWidget* sheet);
    void CreatePlots(QWidget* sheet);
    void Redraw();
    void ShowRecorded();

    Dialogs& dialogs_;
    const DiagRecording& recording_;
    std::vector<Plot> plots_;
    int windowSeconds_ = 60;
    bool paused_ = false;
};

}  // namespace swc
