#include "DialogSftpQuestions.h"

#include "core/common/util/FormatUtil.h"
#include "core/model/sftp_models/DownloadPlacement.h"
#include "platform/zmodem/ZmodemFileName.h"
#include "view/common/AppContext.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QPushButton>

namespace tavrix {

namespace sftp_questions {

// The one answer of a box, whichever way it ends; it belongs to the waiting coroutine.
class SftpBoxAnswer : public QObject {
    Q_OBJECT
public:
    void give(int index)
    {
        if (m_given)
            return;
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
    int m_index = 0;
};

QString quoted(const QString &name)
{
    return QStringLiteral("“") + zmodem::shownName(name) + QStringLiteral("”");
}

} // namespace sftp_questions

using sftp_questions::quoted;
using sftp_questions::SftpBoxAnswer;

QString DialogSftpQuestions::factsText(const SftpFileFacts &facts)
{
    QStringList parts;
    if (facts.size)
        parts.append(SizeFormatter::formatSize(*facts.size));
    if (facts.modified)
        parts.append(QStringLiteral("修改于 ") + facts.modified->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return parts.isEmpty() ? QStringLiteral("未知") : parts.join(QStringLiteral("，"));
}

QList<QMessageBox *> DialogSftpQuestions::openQuestions() const
{
    QList<QMessageBox *> boxes;
    for (const QPointer<QMessageBox> &box : m_open)
        if (box)
            boxes.append(box.data());
    return boxes;
}

QCoro::Task<std::optional<int>> DialogSftpQuestions::ask(Question question)
{
    QWidget *window = AppContext::mainWindow();
    if (!window)
        co_return std::nullopt;
    auto *box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(question.title);
    box->setTextFormat(Qt::PlainText);
    box->setText(question.text);
    box->setInformativeText(question.details);
    QList<QPushButton *> buttons;
    for (int i = 0; i < question.buttons.size(); ++i)
        buttons.append(box->addButton(question.buttons.at(i), i == question.keepIndex ? QMessageBox::RejectRole
                                                                                       : QMessageBox::AcceptRole));
    box->setDefaultButton(buttons.at(question.keepIndex));
    box->setEscapeButton(buttons.at(question.keepIndex));
    // The informative text is plain too: its label is the second one of the box.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);

    SftpBoxAnswer answer;
    QPointer<SftpBoxAnswer> target = &answer;
    const int keep = question.keepIndex;
    QObject::connect(box, &QMessageBox::finished, &answer, [box, buttons, keep, target](int) {
        const int index = int(buttons.indexOf(qobject_cast<QPushButton *>(box->clickedButton())));
        if (target)
            target->give(index < 0 ? keep : index);
    });
    QObject::connect(box, &QObject::destroyed, &answer, [keep, target] {
        if (target)
            target->give(keep);
    });
    m_open.removeAll(nullptr);
    m_open.append(box);
    box->open();
    if (!answer.isGiven())
        co_await qCoro(&answer, &SftpBoxAnswer::given);
    co_return answer.index();
}

QCoro::Task<ExistingFileAnswer> DialogSftpQuestions::existingFile(SftpConflict conflict)
{
    Question question{QStringLiteral("文件已存在"),
                      QStringLiteral("下载目录中已有 ") + quoted(conflict.name) + QStringLiteral("。要怎么处理下载的文件？"),
                      QStringLiteral("本机的文件：") + factsText(conflict.local) + u'\n' + QStringLiteral("服务器的文件：")
                          + factsText(conflict.remote) + u'\n' + QStringLiteral("保留两者：下载的文件另取名，如 ")
                          + quoted(DownloadPlacement::numberedName(conflict.name, 1, false)) + QStringLiteral("。"),
                      {QStringLiteral("替换"), QStringLiteral("保留两者"), QStringLiteral("跳过")},
                      2};
    QCoro::Task<std::optional<int>> asking = ask(std::move(question));
    const std::optional<int> index = co_await std::move(asking);
    if (!index)
        co_return ExistingFileAnswer::KeepBoth;
    co_return *index == 0 ? ExistingFileAnswer::Replace
                          : *index == 1 ? ExistingFileAnswer::KeepBoth : ExistingFileAnswer::Skip;
}

QCoro::Task<ExistingFolderAnswer> DialogSftpQuestions::existingFolder(SftpConflict conflict)
{
    Question question{QStringLiteral("文件夹已存在"),
                      QStringLiteral("下载目录中已有 ") + quoted(conflict.name) + QStringLiteral("。要怎么处理下载的文件夹？"),
                      QStringLiteral("合并：下载的文件放进已有的文件夹，同名的文件逐个询问。\n保留两者：下载的文件夹另取名，如 ")
                          + quoted(conflict.name + QStringLiteral(" (1)")) + QStringLiteral("。\n取消：已有的文件夹不变。"),
                      {QStringLiteral("合并"), QStringLiteral("保留两者"), QStringLiteral("取消")},
                      2};
    QCoro::Task<std::optional<int>> asking = ask(std::move(question));
    const std::optional<int> index = co_await std::move(asking);
    if (!index)
        co_return ExistingFolderAnswer::KeepBoth;
    co_return *index == 0 ? ExistingFolderAnswer::Merge
                          : *index == 1 ? ExistingFolderAnswer::KeepBoth : ExistingFolderAnswer::Cancel;
}

QCoro::Task<MergeFileAnswer> DialogSftpQuestions::mergeFile(SftpConflict conflict)
{
    Question question{QStringLiteral("合并文件夹"),
                      QStringLiteral("文件夹 ") + quoted(conflict.where) + QStringLiteral(" 中已有 ") + quoted(conflict.name)
                          + QStringLiteral("。要用下载的文件替换它吗？"),
                      QStringLiteral("本机的文件：") + factsText(conflict.local) + u'\n' + QStringLiteral("下载的文件：")
                          + factsText(conflict.remote),
                      {QStringLiteral("替换"), QStringLiteral("跳过"), QStringLiteral("全部替换"), QStringLiteral("全部跳过")},
                      1};
    QCoro::Task<std::optional<int>> asking = ask(std::move(question));
    const std::optional<int> index = co_await std::move(asking);
    switch (index.value_or(1)) {
    case 0:
        co_return MergeFileAnswer::Replace;
    case 2:
        co_return MergeFileAnswer::ReplaceAll;
    case 3:
        co_return MergeFileAnswer::SkipAll;
    default:
        co_return MergeFileAnswer::Skip;
    }
}

QCoro::Task<ServerChangedAnswer> DialogSftpQuestions::serverChanged(SftpConflict conflict)
{
    Question question{QStringLiteral("服务器上的文件已更改"),
                      quoted(conflict.where) + QStringLiteral(" 在你打开之后已在服务器上被修改。你保存的修改还没有写回，服务器上的文件未被改动。"),
                      QStringLiteral("你的副本：") + factsText(conflict.local) + u'\n' + QStringLiteral("服务器的文件：")
                          + factsText(conflict.remote)
                          + QStringLiteral("\n保留服务器的版本：你的副本另存为备份，然后重新载入服务器的文件。"
                                           "\n稍后决定：现在不写回，下次保存时再问。"),
                      {QStringLiteral("用我的副本覆盖"), QStringLiteral("保留服务器的版本"), QStringLiteral("稍后决定")},
                      2};
    QCoro::Task<std::optional<int>> asking = ask(std::move(question));
    const std::optional<int> index = co_await std::move(asking);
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
                      QStringLiteral("你的副本：") + factsText(conflict.local) + u'\n' + QStringLiteral("服务器的文件：")
                          + factsText(conflict.remote) + QStringLiteral("\n重新下载时，你的副本先另存为备份。"),
                      {QStringLiteral("打开我的副本"), QStringLiteral("重新下载"), QStringLiteral("取消")},
                      2};
    QCoro::Task<std::optional<int>> asking = ask(std::move(question));
    const std::optional<int> index = co_await std::move(asking);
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
