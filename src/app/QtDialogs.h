#pragma once
// Dialogs with Qt's message boxes and file choosers, centred on the main window.
#include <QPointer>
#include <QWidget>

#include "core/Dialogs.h"

namespace swc {

class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    // The window the boxes belong to; it is created after the dialogs it is given.
    void SetParentWindow(QWidget* parent) { parent_ = parent; }

    MsgResult ShowMessage(const std::string& text, MsgKind kind, MsgButtons buttons) override;
    std::optional<std::string> OpenFile(const std::string& title, const std::string& filter) override;
    std::optional<std::string> SaveFile(const std::string& title, const std::string& filter) override;
    std::optional<std::string> SaveFileAs(const std::string& title, const std::string& filter,
                                          const std::string& suggestedName) override;
    bool ConfirmTable(const std::string& question, const std::vector<std::string>& columns,
                      const std::vector<std::vector<std::string>>& rows) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace swc
