#pragma once

#include "core/model/sftp_models/SftpQuestions.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

namespace tavrix {

// Asks the SFTP questions in message boxes over the main window, like the ZMODEM file
// picker asks about a taken name: window-modal, opened with open() so every tab and
// transfer runs on while the user decides, the name as plain text with its control
// characters escaped, and both sides' sizes and times. The default button, Escape and
// every other ending (the box going with its window) keep what is there. Without a main
// window the base's answers hold.
class DialogSftpQuestions : public SftpQuestions {
public:
    QCoro::Task<ExistingFileAnswer> existingFile(SftpConflict conflict) override;
    QCoro::Task<ExistingFolderAnswer> existingFolder(SftpConflict conflict) override;
    QCoro::Task<MergeFileAnswer> mergeFile(SftpConflict conflict) override;
    QCoro::Task<ServerChangedAnswer> serverChanged(SftpConflict conflict) override;
    QCoro::Task<ReopenAnswer> reopenEdited(SftpConflict conflict) override;

    // The boxes open now, oldest first (several transfers may ask at once).
    QList<QMessageBox *> openQuestions() const;

    // "12 B，修改于 2024-03-07 09:05:00", with what is not known left out.
    static QString factsText(const SftpFileFacts &facts);

private:
    struct Question {
        QString title;
        QString text;
        QString details;
        // Button labels in order; the keeping one (default and Escape) at keepIndex.
        QStringList buttons;
        int keepIndex = 0;
    };
    // The index of the button pressed, keepIndex for any other ending; nothing without a window.
    QCoro::Task<std::optional<int>> ask(Question question);

    QList<QPointer<QMessageBox>> m_open;
};

} // namespace tavrix
