/*
 * Puts the questions of a file transfer to the user without blocking and passes each result to the
 * callback that came with the question. Folder and file choices share ask and differ only in mode
 * and title, while confirmReplace shows a FileQuestionBox. Two guarded pointers remember what is
 * open, and closeOpen clears both away before a new question is shown.
 */
#include "DialogZmodemFilePicker.h"

#include "core/common/util/FormatUtil.h"
#include "core/session/TermLog.h"
#include "view/common/AppContext.h"
#include "view/common/FileQuestionBox.h"

#include <QApplication>
#include <QFontMetrics>

namespace tavrix {

DialogZmodemFilePicker::~DialogZmodemFilePicker()
{
    // Its answer goes to a transfer that has ended with the connection; the transfer
    // ignores it.
    closeOpen();
}

void DialogZmodemFilePicker::closeOpen()
{
    // A direct delete emits destroyed before it returns, so a callback still waiting gets its
    // empty answer here and now. Deleting null, when nothing is open, does nothing.
    delete m_dialog.data();
    if (m_question)
        m_question->dismiss();
}

FileQuestionBox *DialogZmodemFilePicker::openQuestion() const
{
    return m_question;
}

QString DialogZmodemFilePicker::folderTitle(const zmodem::FileInfo &offer)
{
    QString title = QStringLiteral("选择保存 “") + FileQuestionBox::nameText(offer.pathname) + QStringLiteral("”");
    // Tests whether a length was offered, not its value, so a file of 0 bytes still shows its
    // size; without a length the brackets are left out.
    if (offer.length)
        title += QStringLiteral("（") + SizeFormatter::formatSize(*offer.length) + QStringLiteral("）");
    return title + QStringLiteral(" 的文件夹");
}

std::function<std::unique_ptr<ZmodemFilePicker>(const QString &)> DialogZmodemFilePicker::factory()
{
    return [](const QString &) { return std::make_unique<DialogZmodemFilePicker>(); };
}

void DialogZmodemFilePicker::pickFolder(const zmodem::FileInfo &offer, Answer answer)
{
    ask(QFileDialog::Directory, folderTitle(offer), std::move(answer));
}

void DialogZmodemFilePicker::pickFile(Answer answer)
{
    ask(QFileDialog::ExistingFile, QString(), std::move(answer));
}

void DialogZmodemFilePicker::confirmReplace(const QString &path, std::function<void(bool)> answer)
{
    closeOpen();
    const QString name = FileQuestionBox::nameText(path, QFontMetrics(QApplication::font()), FileQuestionBox::nameWidth());
    FileQuestionBox *box = FileQuestionBox::ask({QStringLiteral("文件已存在"),
                                                 QStringLiteral("“") + name + QStringLiteral("”已存在。要用收到的文件替换它吗？"),
                                                 {},
                                                 QString(),
                                                 {QStringLiteral("替换"), QStringLiteral("保留")},
                                                 1});
    // Without a box nobody can agree, so the answer is false at once and the callback is not left
    // waiting.
    if (!box) {
        answer(false);
        return;
    }
    // Only index 0, "替换", gives true; any other index means keeping the file.
    QObject::connect(box, &FileQuestionBox::answered, box, [answer = std::move(answer)](int index) { answer(index == 0); });
    m_question = box;
}

void DialogZmodemFilePicker::ask(QFileDialog::FileMode mode, const QString &title, Answer answer)
{
    QWidget *window = AppContext::mainWindow();
    if (!window) {
        qCWarning(lcTerm) << "No window to pick a ZMODEM file in; the transfer goes without it.";
        answer(std::nullopt);
        return;
    }
    // One question at a time; one still open is cancelled first.
    closeOpen();

    auto *dialog = new QFileDialog(window);
    if (!title.isEmpty())
        dialog->setWindowTitle(title);
    // The dialog deletes itself after closing, which also resets the QPointer in m_dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly);

    // Answered once, whichever comes first: the dialog's end or its destruction.
    auto give = [answer = std::move(answer), given = std::make_shared<bool>(false)](std::optional<QString> path) {
        // Both connections below hold their own copy of give, so the flag is shared through a
        // pointer; a plain bool would let each copy answer once.
        if (std::exchange(*given, true))
            return;
        answer(std::move(path));
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, give](int result) {
        const QStringList chosen = dialog->selectedFiles();
        // Accepting with nothing selected counts as cancelled, and of several paths only the first
        // is used.
        give(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional<QString>(chosen.first())
                                                              : std::nullopt);
    });
    // By now the QFileDialog part is already gone, so this lambda captures only give and never
    // touches the dialog.
    QObject::connect(dialog, &QObject::destroyed, [give] { give(std::nullopt); });
    m_dialog = dialog;
    dialog->open();
}

} // namespace tavrix
