#pragma once

#include "core/sftp/SftpQuestions.h"

#include <QCoro/QCoroTimer>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace tavrix::test {

// Answers the SFTP questions from a script and records each question. The answers are
// the enum values in the order the questions come; with none left, the base's answer.
// While held, a question stays open until release() (or the next answer is queued), so
// a test can look at the files while the user would still be deciding.
class ScriptedSftpQuestions : public SftpQuestions {
public:
    struct Asked {
        QString kind;
        SftpConflict conflict;
    };

    QList<Asked> asked;
    QList<int> answers;
    bool hold = false;
    // Called as each question is asked, before it is answered: what the user might do
    // while a question is open.
    std::function<void(const Asked &)> whenAsked;

    void answer(int next)
    {
        answers.append(next);
        hold = false;
    }
    int openCount() const { return m_open; }

    QCoro::Task<ExistingFileAnswer> existingFile(SftpConflict conflict) override
    {
        QCoro::Task<std::optional<int>> waiting = next(QStringLiteral("file"), conflict);
        const std::optional<int> given = co_await std::move(waiting);
        if (!given) {
            QCoro::Task<ExistingFileAnswer> base = SftpQuestions::existingFile(conflict);
            co_return co_await std::move(base);
        }
        co_return ExistingFileAnswer(*given);
    }
    QCoro::Task<ExistingFolderAnswer> existingFolder(SftpConflict conflict) override
    {
        QCoro::Task<std::optional<int>> waiting = next(QStringLiteral("folder"), conflict);
        const std::optional<int> given = co_await std::move(waiting);
        co_return given ? ExistingFolderAnswer(*given) : ExistingFolderAnswer::KeepBoth;
    }
    QCoro::Task<MergeFileAnswer> mergeFile(SftpConflict conflict) override
    {
        QCoro::Task<std::optional<int>> waiting = next(QStringLiteral("merge"), conflict);
        const std::optional<int> given = co_await std::move(waiting);
        co_return given ? MergeFileAnswer(*given) : MergeFileAnswer::Skip;
    }
    QCoro::Task<ServerChangedAnswer> serverChanged(SftpConflict conflict) override
    {
        QCoro::Task<std::optional<int>> waiting = next(QStringLiteral("server"), conflict);
        const std::optional<int> given = co_await std::move(waiting);
        co_return given ? ServerChangedAnswer(*given) : ServerChangedAnswer::Later;
    }
    QCoro::Task<ReopenAnswer> reopenEdited(SftpConflict conflict) override
    {
        QCoro::Task<std::optional<int>> waiting = next(QStringLiteral("reopen"), conflict);
        const std::optional<int> given = co_await std::move(waiting);
        co_return given ? ReopenAnswer(*given) : ReopenAnswer::OpenMyCopy;
    }

    QStringList kinds() const
    {
        QStringList out;
        for (const Asked &a : asked)
            out.append(a.kind);
        return out;
    }

private:
    QCoro::Task<std::optional<int>> next(QString kind, SftpConflict conflict)
    {
        asked.append(Asked{kind, std::move(conflict)});
        if (whenAsked)
            whenAsked(asked.last());
        ++m_open;
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        --m_open;
        if (answers.isEmpty())
            co_return std::nullopt;
        co_return answers.takeFirst();
    }

    int m_open = 0;
};

} // namespace tavrix::test
