#pragma once
// The "J1850" page: the frame log, the static table, the three buttons and the filter icon.
#include <QWidget>

#include "diag/J1850.h"

class QLabel;
class QPushButton;
class QTableView;

namespace swc {

class J1850ListModel;

class J1850Page : public QWidget, public J1850View {
public:
    // Fills sheet; becomes the view of j1850 until destroyed. The static row count goes
    // to the caption of the window that holds the sheet.
    J1850Page(QWidget* sheet, TJ1850& j1850);
    ~J1850Page() override;

    // J1850View
    void SetDataItemCount(int count) override;
    void MakeDataItemVisible(int item) override;
    void RedrawDataList() override;
    void ShowFilterIcon(bool shown) override;
    void SetStaticItemCount(int count) override;
    void RedrawStaticList() override;
    void RedrawStaticRow(int row) override;
    void SetWindowCaption(const std::string& caption) override;

    QTableView* DataListView1 = nullptr;
    QTableView* StaticListView = nullptr;
    QPushButton* BtnClearList = nullptr;
    QPushButton* BtnClearStatic = nullptr;
    QPushButton* BtnSaveList = nullptr;
    QLabel* iconFilter = nullptr;
    J1850ListModel* DataModel = nullptr;
    J1850ListModel* StaticModel = nullptr;

private:
    void StaticListViewDblClick();

    TJ1850& j1850_;
};

// Our filter picture: a funnel, 32x32.
QPixmap FilterIconPixmap();

}  // namespace swc
