#pragma once

#include "core/sftp/SftpQuestions.h"
#include "view/common/FileQuestionBox.h"

#include <QPointer>

namespace tavrix {

// Asks the SFTP questions in the main window's own dialogs (FileQuestionBox), like the
// ZMODEM file picker asks about a taken name: every tab and transfer runs on while the
// user decides; names are shown display-safe, as the SFTP list shows them, with both
// sides' sizes and times in a table. The safe answer is the default and Escape's, and
// every other ending (the box going with its window) keeps what is there. Without a
// main window the base's answers hold.
class DialogSftpQuestions : public SftpQuestions {
public:
    QCoro::Task<ExistingFileAnswer> existingFile(SftpConflict conflict) override;
    QCoro::Task<ExistingFolderAnswer> existingFolder(SftpConflict conflict) override;
    QCoro::Task<MergeFileAnswer> mergeFile(SftpConflict conflict) override;
    QCoro::Task<ServerChangedAnswer> serverChanged(SftpConflict conflict) override;
    QCoro::Task<ReopenAnswer> reopenEdited(SftpConflict conflict) override;

    // The boxes waiting for an answer, oldest first (several transfers may ask at once).
    QList<FileQuestionBox *> openQuestions() const;

private:
    using Question = FileQuestionBox::Question;
    // The index of the button pressed, the safe one for any other ending; nothing without
    // a window.
    QCoro::Task<std::optional<int>> ask(Question question);

    QList<QPointer<FileQuestionBox>> m_open;
};

} // namespace tavrix
