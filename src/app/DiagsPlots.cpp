#include "app/DiagsPlots.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/PageAnchors.h"
#include "core/Count.h"
#include "core/Dialogs.h"
#include "core/FileBytes.h"
#include "diag/DiagPlotLayout.h"

namespace swc {

namespace {

// Beside the page's groups, under the window's "Identification" group.
constexpr int kControlsX = 680, kControlsY = 218, kControlsW = 289, kControlsH = 263;
// Below the page's groups, across the sheet.
constexpr int kPlotsX = 8, kPlotsY = 486, kPlotsW = 962, kPlotsH = 172;
constexpr int kMsPerSecond = 1000;

// The length is passed along because a string_view need not end in a zero byte.
QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Tells where the mouse is over the plot, in the time axis's seconds.
class CursorView : public QChartView {
public:
    CursorView(QChart* chart, QWidget* parent, std::function<void(double)> onHover)
        : QChartView(chart, parent), onHover_(std::move(onHover)) {
        // Without tracking, Qt reports mouse moves only while a button is held down.
        setMouseTracking(true);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        QChartView::mouseMoveEvent(event);
        // Goes from view pixels to the scene, to the chart and then to axis values. With no series
        // named, mapToValue uses the chart's first one; since all series share the time axis, x is
        // in seconds whichever that is. Over the margins x can lie outside the range shown.
        const QPointF value =
            chart()->mapToValue(chart()->mapFromScene(mapToScene(event->position().toPoint())));
        onHover_(value.x());
    }

private:
    std::function<void(double)> onHover_;
};

// 30 becomes "30 s" and 120 becomes "2 min". The division drops any remainder, so window lengths
// from 60 up should be whole minutes.
QString WindowCaption(int seconds) {
    return seconds < 60 ? QStringLiteral("%1 s").arg(seconds) : QStringLiteral("%1 min").arg(seconds / 60);
}

// The values' range with a margin, so lines never touch the frame; a flat line gets room.
std::pair<double, double> Padded(double lo, double hi) {
    // lo above hi means no value was found, because Redraw starts them at plus and minus infinity.
    // The axis then gets a plain 0 to 1.
    if (lo > hi) return {0, 1};
    const double span = hi - lo;
    // Values from 11 to 13 get a margin of 0.2, giving 10.8 to 13.2. A flat line at 3 gets the
    // minimum margin of 1, giving 2 to 4; without it the range would have no height.
    const double pad = span > 0 ? span * 0.1 : std::max(1.0, std::abs(hi) * 0.1);
    return {lo - pad, hi + pad};
}

}  // namespace

DiagsPlots::DiagsPlots(QWidget* sheet, Dialogs& dialogs, const DiagRecording& recording)
    : QObject(sheet), dialogs_(dialogs), recording_(recording) {
    CreateControls(sheet);
    CreatePlots(sheet);
    ShowRecorded();
    Redraw();
}

DiagsPlots::~DiagsPlots() = default;

void DiagsPlots::CreateControls(QWidget* sheet) {
    RecordingGroup = new QGroupBox(QStringLiteral("Recording"), sheet);
    RecordingGroup->setObjectName(QStringLiteral("RecordingGroup"));
    RecordingGroup->setGeometry(kControlsX, kControlsY, kControlsW, kControlsH);
    (new PageAnchors(sheet, kSheetDrawnFor))->Add(RecordingGroup, kFollowRight);

    auto* windowLabel = new QLabel(QStringLiteral("Time shown"), RecordingGroup);
    windowLabel->setGeometry(16, 26, 80, 21);
    WindowBox = new QComboBox(RecordingGroup);
    WindowBox->setObjectName(QStringLiteral("WindowBox"));
    WindowBox->setGeometry(100, 24, 81, 24);
    for (int seconds : kWindowSeconds) WindowBox->addItem(WindowCaption(seconds), seconds);
    WindowBox->setCurrentIndex(WindowBox->findData(windowSeconds_));
    connect(WindowBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { SetWindowSeconds(WindowBox->itemData(index).toInt()); });

    PauseBtn = new QPushButton(QStringLiteral("Pause"), RecordingGroup);
    PauseBtn->setObjectName(QStringLiteral("PauseBtn"));
    PauseBtn->setGeometry(16, 58, 120, 25);
    connect(PauseBtn, &QPushButton::clicked, this, [this] { SetPaused(!paused_); });

    SaveRecordingBtn = new QPushButton(QStringLiteral("Save recording"), RecordingGroup);
    SaveRecordingBtn->setObjectName(QStringLiteral("SaveRecordingBtn"));
    SaveRecordingBtn->setGeometry(150, 58, 120, 25);
    connect(SaveRecordingBtn, &QPushButton::clicked, this, [this] { SaveRecording(); });

    RecordedLabel = new QLabel(RecordingGroup);
    RecordedLabel->setObjectName(QStringLiteral("RecordedLabel"));
    RecordedLabel->setGeometry(16, 92, 257, 18);

    auto* markerNote =
        new QLabel(QStringLiteral("\u25B2 on a time axis: a switch or input changed"), RecordingGroup);
    markerNote->setGeometry(16, 112, 257, 18);

    CursorLabel = new QLabel(RecordingGroup);
    CursorLabel->setObjectName(QStringLiteral("CursorLabel"));
    CursorLabel->setGeometry(16, 134, 257, 122);
    CursorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CursorLabel->setWordWrap(true);
    CursorLabel->setText(QStringLiteral("Point at a plot to read its values."));
}

void DiagsPlots::CreatePlots(QWidget* sheet) {
    PlotsArea = new QWidget(sheet);
    PlotsArea->setObjectName(QStringLiteral("PlotsArea"));
    PlotsArea->setGeometry(kPlotsX, kPlotsY, kPlotsW, kPlotsH);
    const auto layout = DiagPlotLayout();
    const int width = kPlotsW / static_cast<int>(layout.size());
    const QColor back = sheet->palette().color(QPalette::Window);
    int x = 0;
    for (const DiagPlot& layoutPlot : layout) {
        Plot plot;
        plot.chart = new QChart;
        plot.chart->setTheme(back.lightness() < 128 ? QChart::ChartThemeDark : QChart::ChartThemeLight);
        plot.chart->setBackgroundBrush(back);
        plot.chart->setBackgroundRoundness(0);
        plot.chart->setMargins(QMargins(2, 2, 2, 2));
        QFont small = plot.chart->titleFont();
        small.setPixelSize(11);
        plot.chart->setToolTip(FromView(layoutPlot.title));
        plot.chart->legend()->setAlignment(Qt::AlignTop);
        plot.chart->legend()->setFont(small);
        plot.chart->setAnimationOptions(QChart::NoAnimation);

        plot.time = new QValueAxis;
        plot.time->setLabelFormat(QStringLiteral("%.0f s"));
        plot.time->setLabelsFont(small);
        plot.time->setTickCount(5);
        plot.chart->addAxis(plot.time, Qt::AlignBottom);
        const std::string_view units[2] = {layoutPlot.leftUnit, layoutPlot.rightUnit};
        for (int a = 0; a < 2; ++a) {
            if (units[a].empty()) continue;
            auto* axis = new QValueAxis;
            axis->setTitleText(FromView(units[a]));
            axis->setLabelsFont(small);
            axis->setTickCount(4);
            plot.chart->addAxis(axis, a == 0 ? Qt::AlignLeft : Qt::AlignRight);
            plot.values[static_cast<std::size_t>(a)] = axis;
        }
        for (const DiagSeries& s : layoutPlot.series) {
            auto* line = new QLineSeries;
            line->setName(FromView(s.label));
            QPen pen(QColor(FromView(s.colour)));
            pen.setWidthF(1.5);
            line->setPen(pen);
            plot.chart->addSeries(line);
            line->attachAxis(plot.time);
            line->attachAxis(plot.values[static_cast<std::size_t>(s.axis)]);
            plot.series.push_back(line);
            plot.fields.push_back(FindDiagField(s.column));
            plot.axes.push_back(s.axis);
        }
        // A switch or vehicle input that changed: a mark on the time axis.
        plot.markers = new QScatterSeries;
        plot.markers->setName(QStringLiteral("Switch changed"));
        plot.markers->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
        plot.markers->setMarkerSize(9);
        plot.markers->setColor(QColor(0xE2, 0xE4, 0xE7));
        plot.markers->setBorderColor(QColor(0xE2, 0xE4, 0xE7));
        plot.chart->addSeries(plot.markers);
        // Explained once beside the plots rather than in every legend.
        for (QLegendMarker* marker : plot.chart->legend()->markers(plot.markers)) marker->setVisible(false);
        plot.markers->attachAxis(plot.time);
        plot.markers->attachAxis(plot.values[0]);

        plot.view = new CursorView(plot.chart, PlotsArea, [this](double seconds) {
            CursorLabel->setText(QString::fromStdString(CursorText(std::llround(seconds * kMsPerSecond))));
        });
        plot.view->setRenderHint(QPainter::Antialiasing);
        plot.view->setGeometry(x, 0, width - 4, kPlotsH);
        x += width;
        plots_.push_back(plot);
    }
    // The plots take the room the window gives the sheet, side by side in equal shares.
    (new PageAnchors(sheet, kSheetDrawnFor))->Add(PlotsArea, {0, 0, 1, 1});
    auto* inArea = new PageAnchors(PlotsArea, PlotsArea->size());
    const double share = 1.0 / static_cast<double>(plots_.size());
    for (std::size_t i = 0; i < plots_.size(); ++i)
        inArea->Add(plots_[i].view, {share * static_cast<double>(i), 0, share, 1});
}

void DiagsPlots::Recorded() {
    ShowRecorded();
    if (!paused_) Redraw();
}

void DiagsPlots::SetWindowSeconds(int seconds) {
    // Limits the value to 10 to 600 but does not require a listed one: 5 becomes 10, while 45 is
    // used as it is and the box keeps its earlier choice.
    windowSeconds_ = std::clamp(seconds, kWindowSeconds.front(), kWindowSeconds.back());
    const int index = WindowBox->findData(windowSeconds_);
    // Changing the index comes back into this method through the signal, with the same value. By
    // then the index is current, so the inner call only redraws and the recursion ends.
    if (index >= 0 && index != WindowBox->currentIndex()) WindowBox->setCurrentIndex(index);
    Redraw();
}

void DiagsPlots::SetPaused(bool paused) {
    paused_ = paused;
    // The caption names what the next click will do, not the present state.
    PauseBtn->setText(paused_ ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    // Resuming catches up with what was recorded meanwhile.
    if (!paused_) Redraw();
}

void DiagsPlots::ShowRecorded() {
    const std::int64_t ms = recording_.Empty() ? 0 : recording_.At(recording_.Size() - 1).ms;
    RecordedLabel->setText(QStringLiteral("Recorded: %1, %2 s")
                               .arg(QString::fromStdString(CountText(
                                   static_cast<long long>(recording_.Size()), "reading", "readings")))
                               .arg(static_cast<double>(ms) / kMsPerSecond, 0, 'f', 1));
    SaveRecordingBtn->setEnabled(!recording_.Empty());
}

void DiagsPlots::Redraw() {
    const std::int64_t end =
        recording_.Empty() ? 0 : std::max<std::int64_t>(recording_.At(recording_.Size() - 1).ms, 0);
    const std::int64_t windowMs = static_cast<std::int64_t>(windowSeconds_) * kMsPerSecond;
    // The window ends at the newest record but never before one full window length, so a young
    // recording grows from the left. With 60 s shown, a last record at 25 s gives 0 to 60, and one
    // at 90 s gives 30 to 90.
    const std::int64_t to = std::max(end, windowMs);
    const std::int64_t from = to - windowMs;
    for (Plot& plot : plots_) {
        // One range for each side, shared by all lines on that axis. Starting at the infinities
        // lets the first value replace both ends.
        std::array<double, 2> lo{HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL};
        for (std::size_t i = 0; i < plot.series.size(); ++i) {
            QList<QPointF> points;
            if (plot.fields[i] != nullptr) {
                for (const DiagPoint& p : recording_.Points(*plot.fields[i], from, to)) {
                    points.append(QPointF(static_cast<double>(p.ms) / kMsPerSecond, p.value));
                    const auto a = static_cast<std::size_t>(plot.axes[i]);
                    lo[a] = std::min(lo[a], p.value);
                    hi[a] = std::max(hi[a], p.value);
                }
            }
            // Swaps all points in one call, which costs far less than appending them to the series
            // singly. It also clears a line that has no points in the window.
            plot.series[i]->replace(points);
        }
        for (std::size_t a = 0; a < 2; ++a) {
            if (plot.values[a] == nullptr) continue;
            const auto [min, max] = Padded(lo[a], hi[a]);
            plot.values[a]->setRange(min, max);
            plot.values[a]->applyNiceNumbers();
        }
        plot.time->setRange(static_cast<double>(from) / kMsPerSecond, static_cast<double>(to) / kMsPerSecond);
        QList<QPointF> marks;
        // Must be read after applyNiceNumbers, which moves the ends of the range to round values;
        // an earlier minimum would leave the marks floating above the time axis.
        const double bottom = plot.values[0]->min();
        for (const DiagMarker& m : recording_.Markers(from, to))
            marks.append(QPointF(static_cast<double>(m.ms) / kMsPerSecond, bottom));
        plot.markers->replace(marks);
    }
}

std::string DiagsPlots::CursorText(std::int64_t ms) const {
    const auto index = recording_.Nearest(ms);
    if (!index) return {};
    const DiagRecord& record = recording_.At(*index);
    const DiagValues values = record.Values();
    char line[64];
    std::snprintf(line, sizeof line, "%.3f s", static_cast<double>(record.ms) / kMsPerSecond);
    std::string text = line;
    // Each plot's values, two to a line.
    for (const DiagPlot& layoutPlot : DiagPlotLayout()) {
        for (std::size_t i = 0; i < layoutPlot.series.size(); ++i) {
            const DiagSeries& s = layoutPlot.series[i];
            const DiagField* field = FindDiagField(s.column);
            if (field == nullptr) continue;
            std::snprintf(line, sizeof line, "%s%.*s %.*f", i % 2 == 0 ? "\n" : "   ",
                          static_cast<int>(s.label.size()), s.label.data(), field->decimals,
                          field->value(values));
            text += line;
            if ((s.axis == 0 ? layoutPlot.leftUnit : layoutPlot.rightUnit) == "V") text += " V";
        }
    }
    if (const std::string changes = record.ChangeText(); !changes.empty()) text.append("\n").append(changes);
    return text;
}

std::string DiagsPlots::WriteRecording(const std::string& path) const {
    const std::string csv = DiagCsv(recording_);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(csv.data());
    if (!WriteFileBytes(path, std::span(bytes, csv.size())))
        return "The recording could not be saved to " + path + ".";
    return {};
}

bool DiagsPlots::SaveRecording() {
    // The button is disabled while nothing is recorded, but this method is public and can be
    // called without it. Cancelling the dialog also returns false, without a message, whereas a
    // failed write is reported.
    if (recording_.Empty()) return false;
    const auto path = dialogs_.SaveFileAs("Save recording", "CSV files (*.csv)", DiagCsvFileName(recording_));
    if (!path) return false;
    const std::string error = WriteRecording(*path);
    if (!error.empty()) {
        dialogs_.ShowMessage(error, MsgKind::Error);
        return false;
    }
    return true;
}

}  // namespace swc
