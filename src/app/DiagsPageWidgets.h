#pragma once
// Small builders shared by the service pages, so every page lays out its controls alike.
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace swc {

// Makes page a child of sheet that always covers it.
void FillSheet(QWidget* sheet, QWidget* page);
// A read-only one-line edit with its caption above it.
QLineEdit* CaptionedEdit(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                         int h);
QCheckBox* NamedCheckBox(QWidget* parent, const char* name, const QString& caption, int x, int y);
QLabel* NamedLabel(QWidget* parent, const char* name, const QString& caption, int x, int y);

}  // namespace swc
