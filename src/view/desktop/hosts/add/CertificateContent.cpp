#include "CertificateContent.h"

#include "FormParts.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/certificate/PrivateKeyCheck.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/hosts/HostsIcons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>

namespace tavrix {

namespace {

using hosts_icons::Glyph;

QToolButton *certificateRowButton(Glyph glyph, const QColor &color, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(hosts_icons::icon(glyph, color, 18));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

std::optional<QString> noneWhenEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The widgets of one certificate dialog that its save reaches; any may be gone by the time
// the key has been read.
struct CertificateDialogParts {
    QPointer<BlurredDialog> dialog;
    QPointer<QLabel> problem;
    QPointer<QPushButton> confirm;
};

// Reads the key as a log-in would; a key it cannot read is refused in the dialog with the
// reason, and nothing is stored. Otherwise writes the certificate, then closes its dialog;
// a failed write keeps the dialog open.
QCoro::Task<void> checkStoreAndClose(std::shared_ptr<CertificateServiceLogic> logic,
                                     std::shared_ptr<CertificateModel> certificate, bool adding,
                                     CertificateDialogParts parts)
{
    if (parts.confirm)
        parts.confirm->setEnabled(false);
    if (parts.problem)
        parts.problem->hide();
    auto checking = PrivateKeyCheck::problemWith(certificate->privateKey, certificate->privateKeyPassword);
    const std::optional<QString> problem = co_await std::move(checking);
    if (parts.confirm)
        parts.confirm->setEnabled(true);
    if (problem) {
        if (parts.problem) {
            parts.problem->setText(*problem);
            parts.problem->show();
        }
        co_return;
    }
    auto writing = adding ? logic->addCertificate(certificate) : logic->updateCertificate(certificate);
    const Result<void> written = co_await std::move(writing);
    if (!written) {
        qWarning().noquote() << "A certificate cannot be stored:" << written.error().message;
        co_return;
    }
    if (parts.dialog)
        parts.dialog->closeDialog();
}

} // namespace

CertificateContent::CertificateContent(QWidget *parent)
    : QWidget(parent)
    , m_certificateServiceLogic(ServiceContainer::instance().ensure<CertificateServiceLogic>())
    , m_list(new QVBoxLayout)
{
    setObjectName(QStringLiteral("certificateContent"));
    const AppTheme &theme = AppContext::theme();
    auto *add = certificateRowButton(Glyph::Plus, theme.onBackground, QStringLiteral("addCertificateButton"));
    connect(add, &QToolButton::clicked, this, [this] { showAddCertificateDialog(); });
    layOutManagedList(this, QStringLiteral("证书管理"), add, m_list);

    fillList();
    connect(&m_certificateServiceLogic->state->certificates, &ObservableBase::changed, this,
            &CertificateContent::fillList);
}

void CertificateContent::fillList()
{
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const AppTheme &theme = AppContext::theme();
    for (const std::shared_ptr<CertificateModel> &certificate : m_certificateServiceLogic->state->certificates) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("certificateRow"));
        row->setProperty("certificateId", certificate->id);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 6, 4, 6);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(certificate->name);
        name->setObjectName(QStringLiteral("certificateName"));
        // The key text as stored, counted in UTF-16 code units.
        auto *length = new QLabel(QStringLiteral("证书长度: ") + QString::number(certificate->privateKey.size()));
        length->setObjectName(QStringLiteral("certificateLength"));
        length->setStyleSheet(QStringLiteral("color: gray;"));
        texts->addWidget(name);
        texts->addWidget(length);
        layout->addLayout(texts, 1);
        auto *edit = certificateRowButton(Glyph::Edit, theme.primary, QStringLiteral("editCertificateButton"));
        auto *remove = certificateRowButton(Glyph::Delete, theme.error, QStringLiteral("deleteCertificateButton"));
        connect(edit, &QToolButton::clicked, this, [this, certificate] { showEditCertificateDialog(certificate); });
        const QString id = certificate->id;
        connect(remove, &QToolButton::clicked, this, [this, id] {
            finishInBackground("Deleting a certificate", m_certificateServiceLogic->deleteCertificate(id));
        });
        layout->addWidget(edit);
        layout->addWidget(remove);
        m_list->addWidget(row);
    }
}

BlurredDialog *CertificateContent::showAddCertificateDialog()
{
    return showCertificateDialog(nullptr);
}

BlurredDialog *CertificateContent::showEditCertificateDialog(const std::shared_ptr<CertificateModel> &certificate)
{
    return showCertificateDialog(certificate);
}

BlurredDialog *CertificateContent::showCertificateDialog(const std::shared_ptr<CertificateModel> &stored)
{
    const bool editing = stored != nullptr;
    // A new record's id is drawn when its dialog opens.
    const QString id = editing ? stored->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto *content = new QWidget;
    content->setObjectName(editing ? QStringLiteral("editCertificateDialog") : QStringLiteral("addCertificateDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(12);
    layout->addWidget(sectionTitle(editing ? QStringLiteral("编辑证书") : QStringLiteral("添加证书")));
    auto *name = new QLineEdit(editing ? stored->name : QString());
    name->setObjectName(QStringLiteral("certificateNameField"));
    auto *key = new QPlainTextEdit(editing ? stored->privateKey : QString());
    key->setObjectName(QStringLiteral("privateKeyField"));
    key->setFixedHeight(key->fontMetrics().lineSpacing() * 8 + 28);
    key->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *passPhrase = new QLineEdit(editing ? stored->privateKeyPassword.value_or(QString()) : QString());
    passPhrase->setObjectName(QStringLiteral("passPhraseField"));
    passPhrase->setEchoMode(QLineEdit::Password);
    layout->addWidget(labelledField(QStringLiteral("证书名称"), name));
    layout->addWidget(labelledField(QStringLiteral("私钥内容"), key));
    // Why the key cannot be used, under the key, until the next try.
    auto *problem = new QLabel;
    problem->setObjectName(QStringLiteral("privateKeyProblem"));
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    problem->setStyleSheet(QStringLiteral("color: %1;").arg(AppContext::theme().error.name()));
    problem->hide();
    layout->addWidget(problem);
    layout->addWidget(labelledField(editing ? QStringLiteral("私钥密码") : QStringLiteral("私钥密码(可选)"), passPhrase));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("certificateCancelButton"));
    cancel->setProperty("flat", true);
    auto *confirm = new QPushButton(editing ? QStringLiteral("保存") : QStringLiteral("添加"));
    confirm->setObjectName(QStringLiteral("certificateConfirmButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    BlurredDialog *dialog = showNewDialog(content, 520);
    connect(cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    const std::shared_ptr<CertificateServiceLogic> logic = m_certificateServiceLogic;
    connect(confirm, &QPushButton::clicked, dialog, [=] {
        auto certificate = std::make_shared<CertificateModel>();
        certificate->id = id;
        certificate->name = name->text();
        certificate->privateKey = key->toPlainText();
        certificate->privateKeyPassword = noneWhenEmpty(passPhrase->text());
        // The record's length is the one taken when the key was added; an edit keeps it.
        // The list counts the key text itself.
        certificate->length = editing ? stored->length : certificate->privateKey.size();
        certificate->version = editing ? stored->version : 1;
        checkStoreAndClose(logic, certificate, !editing, CertificateDialogParts{dialog, problem, confirm});
    });
    return dialog;
}

} // namespace tavrix
