#pragma once
// The "Int. Stored Data" page: one line of record counts of the data-flash dump.
#include <QWidget>

#include "flash/Flashnvm.h"

class QPlainTextEdit;

namespace swc {

class Session;

class StoredDataPage : public QWidget, public StoredDataView {
    Q_OBJECT

public:
    // Fills sheet; counts again each time the sheet is shown.
    StoredDataPage(QWidget* sheet, Session& session);
    ~StoredDataPage() override;

    void SheetStoredDataShow();
    void ShowStoredData(const StoredDataCounts& counts) override;

    QPlainTextEdit* StoredDataMemo = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Session& session_;
};

}  // namespace swc
