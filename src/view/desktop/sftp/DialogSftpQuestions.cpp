/*
 * Turns SFTP conflicts into question boxes and the pressed button back into an answer. Each
 * question coroutine fills in the texts and buttons, awaits ask() and maps the returned index to
 * its enum, so the order of the buttons and the mapping below it must change together. ask()
 * returns no index when it gets no box, and each question then picks its own fallback. Several
 * questions can wait at once; their boxes share the list m_open.
 */
#include "DialogSftpQuestions.h"

#include "core/sftp/DownloadPlacement.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFontMetrics>

namespace tavrix {

namespace sftp_questions {

// The one answer of a box, whichever way it ends; it belongs to the waiting coroutine.
class SftpBoxAnswer : public QObject {
    Q_OBJECT
public:
    void give(int index)
    {
        // The first answer wins; a later one neither changes the index nor wakes the coroutine
        // again.
        if (m_given)
            return;
        // Set before the signal, since whoever it resumes reads the answer straight away.
        m_given = true;
        m_index = index;
        Q_EMIT given();
    }
    bool isGiven() const { return m_given; }
    int index() const { return m_index; }

Q_SIGNALS:
    void given();

private:
    bool m_given = false;
    // Means nothing until m_given is set, as 0 is also a real button.
    int m_index = 0;
};

// A name in a question's text: display-safe and cut in the middle to one line's width.
QString quoted(const QString &name)
{
    return QStringLiteral("“") + FileQuestionBox::nameText(name, QFontMetrics(QApplication::font()), FileQuestionBox::nameWidth())
         + QStringLiteral("”");
}

} // namespace sftp_questions

using sftp_questions::quoted;
using sftp_questions::SftpBoxAnswer;

QList<FileQuestionBox *> DialogSftpQuestions::openQuestions() const
{
    QList<FileQuestionBox *> boxes;
    // An entry turns null once its box is destroyed, but a box can also be answered and still
    // exist, so both are tested.
    for (const QPointer<FileQuestionBox> &box : m_open)
        if (box && !box->isAnswered())
            boxes.append(box.data());
    return boxes;
}

QCoro::Task<std::optional<int>> DialogSftpQuestions::ask(Question question)
{
    FileQuestionBox *box = FileQuestionBox::ask(std::move(question));
    if (!box)
        co_return std::nullopt;
    // Lives in the coroutine's frame, so its address holds while the coroutine is suspended. It is
    // also the connection's context: when the frame goes, the connection goes with it.
    SftpBoxAnswer answer;
    QPointer<SftpBoxAnswer> target = &answer;
    QObject::connect(box, &FileQuestionBox::answered, &answer, [target](int index) {
        if (target)
            target->give(index);
    });
    // Entries of destroyed boxes are dropped here, so the list does not grow with every question
    // asked.
    m_open.removeAll(nullptr);
    m_open.append(box);
    // An answer given before this point has already emitted its signal; awaiting it then would
    // never resume.
    if (!answer.isGiven())
        co_await qCoro(&answer, &SftpBoxAnswer::given);
    co_return answer.index();
}

QCoro::Task<ExistingFileAnswer> DialogSftpQuestions::existingFile(SftpConflict conflict)
{
    Question question{QStringLiteral("文件已存在"),
                      QStringLiteral("下载目录中已有 ") + quoted(conflict.name) + QStringLiteral("。要怎么处理下载的文件？"),
                      {{QStringLiteral("本机的文件"), conflict.local}, {QStringLiteral("服务器的文件"), conflict.remote}},
                      QStringLiteral("保留两者：下载的文件另取名，如 ")
                          + quoted(DownloadPlacement::numberedName(conflict.name, 1, false)) + QStringLiteral("。"),
                      {QStringLiteral("替换"), QStringLiteral("保留两者"), QStringLiteral("跳过")},
                      2};
    QCoro::Task<std::optional<int>> asking = ask(std::move(question));
    const std::optional<int> index = co_await std::move(asking);
    // Without a box nobody can agree to a replacement, so both files are kept.
    if (!index)
        co_return ExistingFileAnswer::KeepBoth;
    co_return *index == 0 ? ExistingFileAnswer::Replace
    : *index == 1         ? ExistingFileAnswer::KeepBoth
                          : ExistingFileAnswer::Skip;
}

QCoro::Task<ExistingFolderAnswer> DialogSftpQuestions::existingFolder(SftpConflict conflict)
{
    // No table here: the list of facts is empty. The number goes after the whole name, with no
    // regard to a dot in it: "site.old" is shown as "site.old (1)".
    Question question{QStringLiteral("文件夹已存在"),
                      QStringLiteral("下载目录中已有 ") + quoted(conflict.name) + QStringLiteral("。要怎么处理下载的文件夹？"),
                      {},
                      QStringLiteral("合并：下载的文件放进已有的文件夹，同名的文件逐个询问。\n保留两者：下载的文件夹另取名，如 ")
                          + quoted(conflict.name + QStringLiteral(" (1)")) + QStringLiteral("。\n取消：已有的文件夹不变。"),
                      {QStringLiteral("合并"), QStringLiteral("保留两者"), QStringLiteral("取消")},
                      2};
    QCoro::Task<std::optional<int>> asking = ask(std::move(question));
    const std::optional<int> index = co_await std::move(asking);
    if (!index)
        co_return ExistingFolderAnswer::KeepBoth;
    co_return *index == 0 ? ExistingFolderAnswer::Merge
    : *index == 1         ? ExistingFolderAnswer::KeepBoth
                          : ExistingFolderAnswer::Cancel;
}

QCoro::Task<MergeFileAnswer> DialogSftpQuestions::mergeFile(SftpConflict conflict)
{
    Question question{QStringLiteral("合并文件夹"),
                      QStringLiteral("文件夹 ") + quoted(conflict.where) + QStringLiteral(" 中已有 ") + quoted(conflict.name)
                          + QStringLiteral("。要用下载的文件替换它吗？"),
                      {{QStringLiteral("本机的文件"), conflict.local}, {QStringLiteral("下载的文件"), conflict.remote}},
                      QString(),
                      {QStringLiteral("替换"), QStringLiteral("全部替换"), QStringLiteral("全部跳过"), QStringLiteral("跳过")},
                      3};
    QCoro::Task<std::optional<int>> asking = ask(std::move(question));
    const std::optional<int> index = co_await std::move(asking);
    // No box counts as index 3, the button 跳过, which falls to the default: the file is skipped,
    // not replaced.
    switch (index.value_or(3)) {
    case 0:
        co_return MergeFileAnswer::Replace;
    case 1:
        co_return MergeFileAnswer::ReplaceAll;
    case 2:
        co_return MergeFileAnswer::SkipAll;
    default:
        co_return MergeFileAnswer::Skip;
    }
}

QCoro::Task<ServerChangedAnswer> DialogSftpQuestions::serverChanged(SftpConflict conflict)
{
    // The text names the file by conflict.where, not conflict.name, so the caller has to fill that
    // in.
    Question question{QStringLiteral("服务器上的文件已更改"),
                      quoted(conflict.where) + QStringLiteral(" 在你打开之后已在服务器上被修改。你保存的修改还没有写回，服务器上的文件未被改动。"),
                      {{QStringLiteral("你的副本"), conflict.local}, {QStringLiteral("服务器的文件"), conflict.remote}},
                      QStringLiteral("保留服务器的版本：你的副本另存为备份，然后重新载入服务器的文件。"
                                     "\n稍后决定：现在不写回，下次保存时再问。"),
                      {QStringLiteral("用我的副本覆盖"), QStringLiteral("保留服务器的版本"), QStringLiteral("稍后决定")},
                      2};
    QCoro::Task<std::optional<int>> asking = ask(std::move(question));
    const std::optional<int> index = co_await std::move(asking);
    // Without a box the result is Later, so neither version is chosen over the other unasked.
    switch (index.value_or(2)) {
    case 0:
        co_return ServerChangedAnswer::Overwrite;
    case 1:
        co_return ServerChangedAnswer::KeepServer;
    default:
        co_return ServerChangedAnswer::Later;
    }
}

QCoro::Task<ReopenAnswer> DialogSftpQuestions::reopenEdited(SftpConflict conflict)
{
    Question question{QStringLiteral("副本中有未写回的修改"),
                      quoted(conflict.name) + QStringLiteral(" 的本地副本中有还没有写回服务器的修改。要重新下载吗？"),
                      {{QStringLiteral("你的副本"), conflict.local}, {QStringLiteral("服务器的文件"), conflict.remote}},
                      QStringLiteral("重新下载时，你的副本先另存为备份。"),
                      {QStringLiteral("打开我的副本"), QStringLiteral("重新下载"), QStringLiteral("取消")},
                      2};
    QCoro::Task<std::optional<int>> asking = ask(std::move(question));
    const std::optional<int> index = co_await std::move(asking);
    // The fallback differs from the number that ends the question: with no box the index is 0 and
    // the user's copy is opened, while 2, the third button, cancels.
    switch (index.value_or(0)) {
    case 1:
        co_return ReopenAnswer::DownloadAgain;
    case 2:
        co_return ReopenAnswer::Cancel;
    default:
        co_return ReopenAnswer::OpenMyCopy;
    }
}

} // namespace tavrix

#include "DialogSftpQuestions.moc"
