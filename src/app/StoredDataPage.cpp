/*
 * Shows the record counts of the stored data in a read-only text box. Showing the page asks the
 * session for a count, and the result comes back through ShowStoredData, which replaces the old
 * line. The page is registered as the view from constructor to destructor, so the session must
 * outlive it.
 */
#include "app/StoredDataPage.h"

#include <QPlainTextEdit>

#include "app/PageAnchors.h"
#include "session/Session.h"

namespace swc {

StoredDataPage::StoredDataPage(QWidget* sheet, Session& session) : QWidget(sheet), session_(session) {
    setObjectName(QStringLiteral("StoredDataPage"));
    // Set before size() is read below: the memo's right and bottom edges are the page's own, 953
    // by 617.
    setGeometry(0, 0, 16 + 937, 24 + 593);
    StoredDataMemo = new QPlainTextEdit(this);
    StoredDataMemo->setObjectName(QStringLiteral("StoredDataMemo"));
    StoredDataMemo->setGeometry(16, 24, 937, 593);
    StoredDataMemo->setReadOnly(true);
    if (sheet != nullptr) (new PageAnchors(sheet, kSheetDrawnFor))->Add(this, kFollowAll);
    (new PageAnchors(this, size()))->Add(StoredDataMemo, kFollowAll);
    session_.FlashNvm().SetView(this);
}

StoredDataPage::~StoredDataPage() { session_.FlashNvm().SetView(nullptr); }

void StoredDataPage::showEvent(QShowEvent* event) {
    SheetStoredDataShow();
    QWidget::showEvent(event);
}

// TSwc can be replaced while the program runs, so the session finds the dump each time.
void StoredDataPage::SheetStoredDataShow() { session_.StoredDataShow(); }

void StoredDataPage::ShowStoredData(const StoredDataCounts& counts) {
    StoredDataMemo->clear();
    StoredDataMemo->appendPlainText(QString::fromStdString(TFlashNvm::StoredDataLine(counts)));
}

}  // namespace swc
