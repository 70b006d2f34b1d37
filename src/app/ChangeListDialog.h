#pragma once
// The change list shown before a configuration file is applied: a question over a table
// of the rows that change, with Yes and No (No is the default).
#include <QDialog>
#include <string>
#include <vector>

class QTableWidget;

namespace swc {

class ChangeListDialog : public QDialog {
public:
    ChangeListDialog(const std::string& question, const std::vector<std::string>& columns,
                     const std::vector<std::vector<std::string>>& rows, QWidget* parent = nullptr);

    QTableWidget* Table() const { return table_; }

private:
    QTableWidget* table_ = nullptr;
};

}  // namespace swc
