/*
 * Shows a question above a read-only table of changes and asks for Yes or No. The constructor does
 * all the work: it copies the texts into widgets owned by the dialog, and the buttons end it
 * through accept or reject, so the caller learns the answer from the dialog's result.
 */
#include "app/ChangeListDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace swc {

ChangeListDialog::ChangeListDialog(const std::string& question, const std::vector<std::string>& columns,
                                   const std::vector<std::vector<std::string>>& rows, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ChangeListDialog"));
    setWindowTitle(QStringLiteral("SWC Configuration"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromStdString(question), this);
    label->setWordWrap(true);
    layout->addWidget(label);

    table_ = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(columns.size()), this);
    QStringList headers;
    for (const std::string& c : columns) headers << QString::fromStdString(c);
    table_->setHorizontalHeaderLabels(headers);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Rows may differ in length: cells beyond the last column are dropped, and a short row
        // leaves its remaining cells empty.
        for (std::size_t c = 0; c < rows[r].size() && c < columns.size(); ++c)
            table_->setItem(static_cast<int>(r), static_cast<int>(c),
                            new QTableWidgetItem(QString::fromStdString(rows[r][c])));
    }
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    // Runs after the cells are filled, because the widths are taken from their contents.
    table_->resizeColumnsToContents();
    layout->addWidget(table_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    // Makes No the default, so pressing Enter straight away does not accept the changes.
    buttons->button(QDialogButtonBox::No)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 380);
}

}  // namespace swc
