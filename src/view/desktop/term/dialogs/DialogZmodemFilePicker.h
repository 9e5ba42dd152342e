#pragma once

#include "platform/zmodem/ZmodemFilePicker.h"

#include <QFileDialog>
#include <QPointer>

#include <memory>

namespace tavrix {

class FileQuestionBox;

// Answers a tab's ZMODEM questions with the system's folder and file dialogs over the
// main window. They are opened window-modal with open(), never exec(): the event loop,
// and so every other tab and this tab's own connection, runs on while the user chooses.
// Any ending but a choice counts as cancelled, also the dialog going with its window or
// with this picker (its tab's connection ended). Without a main window nobody can
// choose: the answer is nothing, at once. Offered names are shown display-safe, as the
// SFTP list shows them. One picker per connection, owned by its route.
class DialogZmodemFilePicker : public ZmodemFilePicker {
public:
    ~DialogZmodemFilePicker() override;

    void pickFolder(const zmodem::FileInfo &offer, Answer answer) override;
    void pickFile(Answer answer) override;
    // Asks in the window's own dialog, naming the entry, whether to replace it; "保留" is
    // the default and the answer of every ending but "替换".
    void confirmReplace(const QString &path, std::function<void(bool replace)> answer) override;

    // The dialog waiting for the user, if any.
    QFileDialog *openDialog() const { return m_dialog; }
    FileQuestionBox *openQuestion() const;

    // The folder dialog's title: the offered name, display-safe and cut in the middle
    // when long, and its size.
    static QString folderTitle(const zmodem::FileInfo &offer);

    // What the terminal controller makes for each connection.
    static std::function<std::unique_ptr<ZmodemFilePicker>(const QString &tabKey)> factory();

private:
    void ask(QFileDialog::FileMode mode, const QString &title, Answer answer);
    void closeOpen();

    QPointer<QFileDialog> m_dialog;
    QPointer<FileQuestionBox> m_question;
};

} // namespace tavrix
