#include "DialogZmodemFilePicker.h"

#include "core/model/term/TermLog.h"
#include "view/common/AppContext.h"

namespace tavrix {

DialogZmodemFilePicker::~DialogZmodemFilePicker()
{
    // Its answer goes to a transfer that has ended with the connection; the transfer
    // ignores it.
    delete m_dialog.data();
}

std::function<std::unique_ptr<ZmodemFilePicker>(const QString &)> DialogZmodemFilePicker::factory()
{
    return [](const QString &) { return std::make_unique<DialogZmodemFilePicker>(); };
}

void DialogZmodemFilePicker::pickFolder(const zmodem::FileInfo &, Answer answer)
{
    ask(QFileDialog::Directory, std::move(answer));
}

void DialogZmodemFilePicker::pickFile(Answer answer)
{
    ask(QFileDialog::ExistingFile, std::move(answer));
}

void DialogZmodemFilePicker::ask(QFileDialog::FileMode mode, Answer answer)
{
    QWidget *window = AppContext::mainWindow();
    if (!window) {
        qCWarning(lcTerm) << "No window to pick a ZMODEM file in; the transfer goes without it.";
        answer(std::nullopt);
        return;
    }
    // One question at a time; one still open is cancelled first.
    delete m_dialog.data();

    auto *dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly);

    // Answered once, whichever comes first: the dialog's end or its destruction.
    auto give = [answer = std::move(answer), given = std::make_shared<bool>(false)](std::optional<QString> path) {
        if (std::exchange(*given, true))
            return;
        answer(std::move(path));
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, give](int result) {
        const QStringList chosen = dialog->selectedFiles();
        give(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional<QString>(chosen.first())
                                                              : std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed, [give] { give(std::nullopt); });
    m_dialog = dialog;
    dialog->open();
}

} // namespace tavrix
