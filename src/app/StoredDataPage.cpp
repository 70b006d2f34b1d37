#include "app/StoredDataPage.h"

#include <QPlainTextEdit>

#include "flash/Flashnvm.h"

namespace swc {

StoredDataPage::StoredDataPage(QWidget* sheet, TFlashNvm& nvm, DumpSource dump)
    : QWidget(sheet), nvm_(nvm), dump_(std::move(dump)) {
    setObjectName(QStringLiteral("StoredDataPage"));
    setGeometry(0, 0, 16 + 937, 24 + 593);
    StoredDataMemo = new QPlainTextEdit(this);
    StoredDataMemo->setObjectName(QStringLiteral("StoredDataMemo"));
    StoredDataMemo->setGeometry(16, 24, 937, 593);
    StoredDataMemo->setReadOnly(true);
}

void StoredDataPage::showEvent(QShowEvent* event) {
    SheetStoredDataShow();
    QWidget::showEvent(event);
}

void StoredDataPage::SheetStoredDataShow() {
    StoredDataMemo->clear();
    const std::span<const std::uint8_t> dump = dump_ ? dump_() : std::span<const std::uint8_t>{};
    const auto counts = nvm_.CountRecords(dump.data(), static_cast<std::int32_t>(dump.size()));
    StoredDataMemo->appendPlainText(QString::fromStdString(TFlashNvm::StoredDataLine(counts)));
}

}  // namespace swc
