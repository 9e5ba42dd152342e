/*
 * Builds the offer of a downloaded installer and acts on the user's answer. showOffer wraps the
 * widget in an overlay, and each of the three buttons leads to a handler that takes the newest
 * overlay away. Skipping also stores the version number, and installing lets the result of the
 * signature check choose between starting the file, refusing it and opening its folder. The
 * handlers may lose the widget together with its overlay, so they read the members they need
 * before removing it.
 */
#include "UpdateVersion.h"

#include "core/common/util/Toast.h"
#include "core/logic/active_status/ActiveStatusServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/codesign/CodeSignature.h"
#include "platform/process/ExternalPrograms.h"
#include "view/common/OverlayService.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavrix {

UpdateVersion::UpdateVersion(QString filePath, qint64 versNum, QString note, QWidget *parent)
    : QWidget(parent)
    , m_filePath(std::move(filePath))
    , m_versNum(versNum)
    , m_activeStatusServiceLogic(ServiceContainer::instance().ensure<ActiveStatusServiceLogic>())
{
    // The selectors of the style sheet below start from this name, and updateTitle and
    // updateInstall are matched by name as well, so a renamed object loses its look.
    setObjectName(QStringLiteral("updateVersion"));
    setFixedSize(Width, Height);
    // Dark with white text in both themes; the style sheet of the theme stays outside.
    setStyleSheet(QStringLiteral(
        "#updateVersion QLabel { color: rgba(255, 255, 255, 179); font-size: 14px; background: transparent; }"
        "#updateVersion QLabel#updateTitle { color: white; font-size: 16px; font-weight: bold; }"
        "#updateVersion QScrollArea, #updateVersion QScrollArea > QWidget > QWidget { background: transparent; border: none; }"
        "#updateVersion QPushButton { color: white; background: rgba(255, 255, 255, 31); border: none;"
        " border-radius: 6px; padding: 8px 0; font-size: 14px; }"
        "#updateVersion QPushButton:hover { background: rgba(255, 255, 255, 56); }"
        "#updateVersion QPushButton#updateInstall { background: #2f7cf6; }"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("发现新版本🎉"), this);
    title->setObjectName(QStringLiteral("updateTitle"));
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("本次更新内容如下:"), this));

    // The note comes from the server: plain text, scrolled when long.
    auto *noteLabel = new QLabel(note);
    noteLabel->setObjectName(QStringLiteral("updateNote"));
    noteLabel->setTextFormat(Qt::PlainText);
    noteLabel->setWordWrap(true);
    noteLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *scroll = new QScrollArea(this);
    // Lets the label take the width of the viewport, so the note wraps there and grows downwards;
    // with the horizontal bar off, a wider label would be cut.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(noteLabel);
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_skip = new QPushButton(QStringLiteral("跳过"), this);
    m_install = new QPushButton(QStringLiteral("安装"), this);
    m_install->setObjectName(QStringLiteral("updateInstall"));
    // Equal stretch shares the row evenly: 300 less the margins of 40 and two gaps of 10 leaves
    // 240, so 80 for each button.
    for (QPushButton *button : {m_cancel, m_skip, m_install}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button, 1);
    }
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &UpdateVersion::cancel);
    connect(m_skip, &QPushButton::clicked, this, &UpdateVersion::skip);
    connect(m_install, &QPushButton::clicked, this, &UpdateVersion::install);
}

FullScreenOverlayWidget *UpdateVersion::showOffer(const QString &filePath, qint64 versNum, const QString &note)
{
    return OverlayService::showOverlay(nullptr, new UpdateVersion(filePath, versNum, note));
}

QString UpdateVersion::expectedPublisher()
{
    // A variable that holds only spaces trims to nothing and falls back to the built-in name, just
    // as an unset one does.
    const QString configured = qEnvironmentVariable("TAVRIX_INSTALLER_PUBLISHER").trimmed();
    return configured.isEmpty() ? QStringLiteral("Tavrix") : configured;
}

void UpdateVersion::removeNewestOverlay()
{
    // Takes the last entry of the service's list, whichever overlay that is; an empty list is left
    // alone.
    const auto &entries = OverlayService::overlayEntries();
    if (!entries.isEmpty())
        OverlayService::removeOverlay(entries.last());
}

void UpdateVersion::cancel()
{
    removeNewestOverlay();
}

void UpdateVersion::skip()
{
    // The result is delivered in the context of qApp and the callback captures nothing of the
    // widget, because the overlay goes away before the store need be finished. A failure is only
    // logged.
    QCoro::connect(m_activeStatusServiceLogic->updateSkipVersion(m_versNum), qApp, [](const Result<void> &saved) {
        if (!saved)
            qWarning().noquote() << "The skipped release could not be stored:" << saved.error().message;
    });
    removeNewestOverlay();
}

void UpdateVersion::install()
{
    // Copied first, since removing the overlay may destroy this widget. From there on the method
    // uses only this copy and static or free functions.
    const QString path = m_filePath;
    removeNewestOverlay();
    switch (signatureVerifier()->verify(path, expectedPublisher())) {
    case SignatureCheck::Verified:
        // A download is written without the execute bit; a verified installer gets it.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        startExternalApp(path);
        return;
    case SignatureCheck::Invalid:
        qWarning().noquote() << "The installer's signature does not verify; not started:" << path;
        showToastFlat(QStringLiteral("安装包签名无效"), QStringLiteral("未启动安装程序: ") + path, ToastKind::Error,
                      5000);
        return;
    // The one case that leaves the switch without returning, so the code below it runs for this
    // result alone.
    case SignatureCheck::Unavailable:
        break;
    }
    // Nothing can vouch for the file here: the user sees it and decides.
    qInfo().noquote() << "The installer's signature cannot be verified here; showing the file:" << path;
    // absolutePath drops the file name: for /tmp/a/setup.run the folder /tmp/a is opened.
    const Result<void> shown = openWithDefaultProgram(QFileInfo(path).absolutePath());
    if (!shown)
        qWarning().noquote() << shown.error().message;
    // Shown even when the folder could not be opened, as the text gives the path to find the file
    // by.
    showToastFlat(QStringLiteral("无法验证安装包签名"), QStringLiteral("新版本安装包已保存在 ") + path + QStringLiteral("，请确认后自行安装"),
                  ToastKind::Info, 5000);
}

void UpdateVersion::paintEvent(QPaintEvent *)
{
    // The style sheet sets no background for the widget itself, so the dark ground has to be
    // painted here.
    QPainter p(this);
    p.fillRect(rect(), QColor(20, 23, 24));
}

} // namespace tavrix
