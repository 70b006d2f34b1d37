#pragma once
// The "Int. Stored Data" page: one line of record counts of the data-flash dump.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <span>

class QPlainTextEdit;

namespace swc {

class TFlashNvm;

class StoredDataPage : public QWidget {
    Q_OBJECT

public:
    // The dump as last read from the box (TSwc's GetRawDump); TSwc can be replaced while
    // the program runs, so the page asks for it each time.
    using DumpSource = std::function<std::span<const std::uint8_t>()>;

    // Fills sheet; counts again each time the sheet is shown.
    StoredDataPage(QWidget* sheet, TFlashNvm& nvm, DumpSource dump);

    void SheetStoredDataShow();

    QPlainTextEdit* StoredDataMemo = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TFlashNvm& nvm_;
    DumpSource dump_;
};

}  // namespace swc
