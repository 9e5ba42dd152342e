#include "CloudDownload.h"

#include "HostsIcons.h"
#include "core/common/util/FormatUtil.h"
#include "core/common/util/SafeText.h"
#include "core/common/util/Toast.h"
#include "core/http/HttpService.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/common/PaintedIcon.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTask>

namespace tavrix {

namespace cloud_download {

constexpr int DialogWidth = 500;
constexpr int ListHeight = 380;

enum class Figure { Hosts,
                    Commands,
                    Notes,
                    Size };

// The small line icons in front of a card's figures.
QIcon figureIcon(Figure figure, const QColor &color)
{
    switch (figure) {
    case Figure::Hosts: // a terminal window with a prompt
        return gridLineIcon(16, color, 2, [](QPainter &p) {
            p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
            p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(10, 12.5), QPointF(7, 15)}));
            p.drawLine(QPointF(12, 15), QPointF(16, 15));
        });
    case Figure::Commands: // angle brackets around a slash
        return gridLineIcon(16, color, 2, [](QPainter &p) {
            p.drawPolyline(QPolygonF({QPointF(8, 7), QPointF(3, 12), QPointF(8, 17)}));
            p.drawPolyline(QPolygonF({QPointF(16, 7), QPointF(21, 12), QPointF(16, 17)}));
            p.drawLine(QPointF(13.5, 5), QPointF(10.5, 19));
        });
    case Figure::Notes: // a page with lines
        return gridLineIcon(16, color, 2, [](QPainter &p) {
            p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
            p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
            p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
            p.drawLine(QPointF(8.5, 16), QPointF(13, 16));
        });
    case Figure::Size:
        return hosts_icons::icon(hosts_icons::Glyph::Download, color);
    }
    return {};
}

// Starts a task that nobody waits for; it reports by itself.
void runDetached(QCoro::Task<void> task, QObject *context)
{
    QCoro::connect(std::move(task), context, [] {});
}

// Restores one backup; the restore reports by itself. Once it has merged, the dialog
// (if still open) has done its job and closes.
QCoro::Task<void> restore(QString id, QPointer<CloudDownload> dialog)
{
    HttpService *http = httpService();
    if (!http)
        co_return;
    auto restoring = http->syncFromServer(std::move(id));
    const bool restored = co_await std::move(restoring);
    if (restored && dialog)
        BlurredDialog::closeFor(dialog.data());
}

} // namespace cloud_download

CloudDownload::CloudDownload(QWidget *parent)
    : QWidget(parent)
    , m_hostsLogic(ServiceContainer::instance().ensure<HostsLogic>())
    , m_configServiceLogic(ServiceContainer::instance().ensure<ConfigServiceLogic>())
    , m_reset(new QPushButton(QStringLiteral("重置同步密码")))
    , m_empty(new QLabel(QStringLiteral("云端暂无同步数据")))
    , m_scroll(new QScrollArea)
    , m_cards(nullptr)
{
    setObjectName(QStringLiteral("cloudDownload"));
    const AppTheme &theme = AppContext::theme();

    auto *title = new QLabel(QStringLiteral("从云端恢复"));
    title->setObjectName(QStringLiteral("cloudDownloadTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    m_reset->setObjectName(QStringLiteral("resetSyncPassword"));
    m_reset->setProperty("flat", true);
    m_reset->setCursor(Qt::PointingHandCursor);
    m_reset->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(theme.error.name()));
    connect(m_reset, &QPushButton::clicked, this, &CloudDownload::confirmReset);
    // Without an account server there are no backups to decrypt, so no password to reset.
    const HttpService *http = httpService();
    m_reset->setVisible(http && !http->baseUrl().isEmpty());
    // The title sits in the middle of the whole bar, the button over its right end.
    auto *bar = new QGridLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(title, 0, 0, Qt::AlignCenter);
    bar->addWidget(m_reset, 0, 0, Qt::AlignRight | Qt::AlignVCenter);

    m_empty->setObjectName(QStringLiteral("cloudDownloadEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(120);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(theme.hint.name()));

    m_scroll->setObjectName(QStringLiteral("cloudDownloadList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->setFixedHeight(cloud_download::ListHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 0, 4, 4);
    column->setSpacing(14);
    column->addLayout(bar);
    column->addWidget(m_empty);
    column->addWidget(m_scroll);

    showBackups();
    connect(&m_hostsLogic->state->cloudBackups, &ObservableBase::changed, this, &CloudDownload::showBackups);
    connect(&m_hostsLogic->state->cloudProblem, &ObservableBase::changed, this, &CloudDownload::showBackups);
    cloud_download::runDetached(m_hostsLogic->getClouds(), this);
}

CloudDownload *CloudDownload::open()
{
    auto *dialog = new CloudDownload;
    showNewDialog(dialog, cloud_download::DialogWidth);
    return dialog;
}

std::optional<std::array<qint64, 4>> CloudDownload::figuresOf(const QString &numberContent)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(numberContent.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject counts = document.object();
    const auto whole = [&counts](const char *name) -> std::optional<qint64> {
        const QJsonValue value = counts.value(QLatin1String(name));
        if (!value.isDouble())
            return std::nullopt;
        const double number = value.toDouble();
        if (number != double(qint64(number)))
            return std::nullopt;
        return qint64(number);
    };
    for (const char *name : {"certificates", "groups", "commandGroups", "noteGroups"}) {
        if (!whole(name))
            return std::nullopt;
    }
    const auto hosts = whole("hosts");
    const auto commands = whole("commands");
    const auto notes = whole("notes");
    const auto size = whole("size");
    if (!hosts || !commands || !notes || !size)
        return std::nullopt;
    return std::array<qint64, 4>{*hosts, *commands, *notes, *size};
}

void CloudDownload::showBackups()
{
    const QList<SynV2> &backups = m_hostsLogic->state->cloudBackups.value();
    // "No data" only when the server said so; otherwise why the list is not its answer.
    const QString problem = m_hostsLogic->state->cloudProblem.value();
    m_empty->setText(problem.isEmpty() ? QStringLiteral("云端暂无同步数据") : safeLine(problem));
    m_empty->setVisible(backups.isEmpty() || !problem.isEmpty());
    m_scroll->setVisible(!backups.isEmpty());
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("cloudCards"));
    m_cards = new QVBoxLayout(list);
    m_cards->setContentsMargins(0, 0, 6, 0);
    m_cards->setSpacing(10);
    for (const SynV2 &backup : backups)
        m_cards->addWidget(card(backup));
    m_cards->addStretch();
    m_scroll->setWidget(list); // the old list goes with it
    // Fewer cards need less room: the box follows the list up to its cap.
    const int wanted = list->sizeHint().height();
    m_scroll->setFixedHeight(std::min(cloud_download::ListHeight, std::max(wanted, 80)));
    // The box around the dialog took its height from the earlier content.
    if (layout())
        layout()->activate();
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<BlurredDialog *>(w)) {
            if (QWidget *box = dialog->findChild<QWidget *>(QStringLiteral("dialogBox"))) {
                if (box->layout())
                    box->layout()->activate();
                box->setGeometry(dialog->boxRect());
            }
            dialog->update();
            break;
        }
    }
}

QWidget *CloudDownload::card(const SynV2 &backup)
{
    using cloud_download::Figure;
    const AppTheme &theme = AppContext::theme();
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("cloudCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#cloudCard { background: %1; border-radius: 10px; }"
                                        " QFrame#cloudCard QLabel { background: transparent; }")
                             .arg(theme.surface.name(QColor::HexArgb)));

    auto *when = new QLabel(QStringLiteral("备份时间: ") + formatDate(backup.createAt, QStringLiteral("yyyy-MM-dd HH:mm")));
    when->setObjectName(QStringLiteral("cloudCardTime"));
    when->setTextFormat(Qt::PlainText);
    when->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold;"));

    const auto figures = figuresOf(backup.numberContent);
    auto *row = new QHBoxLayout;
    row->setSpacing(18);
    const struct {
        Figure figure;
        const char *name;
        const char *tip;
    } shown[] = {{Figure::Hosts, "figureHosts", "主机"},
                 {Figure::Commands, "figureCommands", "命令"},
                 {Figure::Notes, "figureNotes", "笔记"},
                 {Figure::Size, "figureSize", "大小"}};
    for (int i = 0; i < 4; ++i) {
        auto *icon = new QLabel;
        icon->setPixmap(cloud_download::figureIcon(shown[i].figure, theme.hint).pixmap(16, 16));
        QString text = QStringLiteral("-");
        if (figures) {
            text = QString::number((*figures)[i]);
            if (shown[i].figure == Figure::Size)
                text += QStringLiteral(" kb");
        }
        auto *value = new QLabel(text);
        value->setObjectName(QString::fromLatin1(shown[i].name));
        value->setToolTip(QString::fromUtf8(shown[i].tip));
        icon->setToolTip(value->toolTip());
        auto *pair = new QHBoxLayout;
        pair->setSpacing(5);
        pair->addWidget(icon);
        pair->addWidget(value);
        row->addLayout(pair);
    }
    row->addStretch();

    auto *restore = new QToolButton;
    restore->setObjectName(QStringLiteral("cloudCardRestore"));
    restore->setIcon(hosts_icons::icon(hosts_icons::Glyph::Download, theme.primary, 20));
    restore->setIconSize(QSize(20, 20));
    restore->setToolTip(QStringLiteral("恢复此备份"));
    restore->setCursor(Qt::PointingHandCursor);
    restore->setAutoRaise(true);
    const QString id = backup.id;
    connect(restore, &QToolButton::clicked, this, [this, id] {
        cloud_download::runDetached(cloud_download::restore(id, QPointer<CloudDownload>(this)), qApp);
    });

    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(when);
    texts->addLayout(row);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(14, 12, 10, 12);
    layout->addLayout(texts, 1);
    layout->addWidget(restore, 0, Qt::AlignVCenter);
    return frame;
}

void CloudDownload::confirmReset()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("resetSyncPasswordNotice"));
    auto *title = new QLabel(QStringLiteral("重要提示"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    auto *text = new QLabel(QStringLiteral("1.本功能仅用于本地同步密码输入错误导致无法解密云端同步数据时使用\n"
                                           "2.仅清除本地的同步密码\n"
                                           "3.不会影响任何已同步的数据\n\n"
                                           "不适用于忘记同步密码的情况！"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-size: 16px;"));
    // The box's height comes from the size hint, which knows nothing of wrapped lines.
    text->ensurePolished();
    text->setMinimumHeight(text->heightForWidth(cloud_download::DialogWidth - 2 * 16 - 2 * 8));
    auto *confirm = new QPushButton(QStringLiteral("我已知晓,确认重置"));
    confirm->setObjectName(QStringLiteral("resetSyncPasswordOk"));
    confirm->setCursor(Qt::PointingHandCursor);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirm);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 4, 8, 0);
    column->setSpacing(16);
    column->addWidget(title);
    column->addWidget(text);
    column->addLayout(buttons);
    BlurredDialog *dialog = showNewDialog(content, cloud_download::DialogWidth);

    const std::shared_ptr<ConfigServiceLogic> config = m_configServiceLogic;
    connect(confirm, &QPushButton::clicked, dialog, [dialog, config] {
        dialog->closeDialog();
        cloud_download::runDetached(
            [](std::shared_ptr<ConfigServiceLogic> logic) -> QCoro::Task<void> {
                auto loading = logic->loadConfig(ConfigKeys::synPwd());
                const Result<std::shared_ptr<ConfigItem>> stored = co_await std::move(loading);
                if (!stored || !stored.value())
                    co_return;
                auto cleared = std::make_shared<ConfigItem>(*stored.value());
                cleared->value = QString();
                auto saving = logic->saveConfig(cleared);
                const Result<void> saved = co_await std::move(saving);
                if (!saved) {
                    qWarning().noquote() << "The sync password could not be reset:" << saved.error().message;
                    co_return;
                }
                showToastFlat(QStringLiteral("已重置"), QStringLiteral("本地同步密码已被重置!"), ToastKind::Success);
            }(config),
            qApp);
    });
}

} // namespace tavrix
