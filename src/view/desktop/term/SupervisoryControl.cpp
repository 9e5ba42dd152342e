/*
 * Builds the status bar of a terminal tab: a row of icons and buttons, followed by the processor,
 * memory, disk and network figures. The widgets are made once in the constructor; setTermModel()
 * then ties them to a tab and can be called again to switch to another. Changes in the tab's data
 * or connection lead to showFigures() and showTunnels(), which read the current values afresh and
 * both ask isLive() first. The edited files and the port forwards come from shared services, so
 * their connections outlast a change of tab. Clicks on those two icons arrive through
 * eventFilter().
 */
#include "SupervisoryControl.h"

#include "TunnelWidget.h"
#include "core/common/util/FormatUtil.h"
#include "core/common/util/SafeText.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/session/TermModel.h"
#include "core/sftp/WatchFiles.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/process/ExternalPrograms.h"
#include "view/common/AppContext.h"
#include "view/common/BreathingIcon.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/editor/TermEditor.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/term_tab/TermIcons.h"

#include <QCoroTask>
#include <QFontMetrics>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

namespace tavrix {

namespace {

using term_icons::Glyph;

constexpr int StatusIconSize = 16;
constexpr int TextPointSize = 13;

// Reads the theme on every call, so callers that follow the theme must call it again and not keep
// the colour.
QColor barColor()
{
    QColor c = AppContext::theme().onSurface;
    c.setAlphaF(0.8f);
    return c;
}

// A group of icons and texts that acts as one button.
class TapTarget : public QWidget {
public:
    TapTarget(std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 0, 4, 0);
        layout->setSpacing(4);
    }

    // The cast holds because the constructor installs a QHBoxLayout; putting another kind of
    // layout on this widget would break it.
    QHBoxLayout *row() const { return static_cast<QHBoxLayout *>(layout()); }

protected:
    // A tap counts on release and only inside the widget, so dragging off before letting go
    // cancels it. The icons and texts inside leave the mouse to their parent, which makes the
    // whole group respond.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

QColor accentColor()
{
    return AppContext::theme().primary;
}

// An icon tinted in `color` of the theme in force, tinted again when the theme changes.
QLabel *iconLabel(Glyph glyph, QColor (*color)(), QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The colour is passed as a function and called in here; a plain QColor would stay that of the
    // theme in force when the label was made.
    AppContext::followTheme(label, [label, glyph, color] {
        label->setPixmap(term_icons::icon(glyph, color(), StatusIconSize).pixmap(StatusIconSize, StatusIconSize));
    });
    label->setFixedSize(StatusIconSize, StatusIconSize);
    return label;
}

QLabel *figureLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("-"), parent);
    label->setObjectName(name);
    QFont f = label->font();
    // Must be set before fixWidth() runs, which measures with the label's font.
    f.setPointSize(TextPointSize);
    label->setFont(f);
    AppContext::followTheme(label, [label] {
        const QColor c = barColor();
        // The opacity is written as a fraction with two decimals, so barColor()'s 0.8 becomes
        // 0.80.
        label->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                                 .arg(c.red())
                                 .arg(c.green())
                                 .arg(c.blue())
                                 .arg(c.alphaF(), 0, 'f', 2));
    });
    return label;
}

// A figure as wide as the widest text it can show, so the items beside it stay where they
// are while it changes ("-" becoming "93%", a rate moving into megabytes).
void fixWidth(QLabel *label, std::initializer_list<QString> widest, int atLeast, Qt::Alignment alignment)
{
    // If the widest text measures 34 pixels and atLeast is 20, the label becomes 36 wide. The
    // width is taken once, so a text longer than those listed would be cut off.
    const QFontMetrics metrics(label->font());
    int width = atLeast;
    for (const QString &text : widest)
        width = std::max(width, metrics.horizontalAdvance(text));
    label->setFixedWidth(width + 2);
    label->setAlignment(alignment | Qt::AlignVCenter);
}

// One icon and its figure under one tooltip.
QWidget *figure(Glyph glyph, QLabel *text, const QString &tip, QWidget *parent)
{
    auto *box = new QWidget(parent);
    // Set on the box because neither the icon nor the text has a tooltip of its own; Qt then asks
    // the parent, and both show this one.
    box->setToolTip(tip);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(iconLabel(glyph, barColor, box));
    // The figure labels are created as children of the bar; from here on the box owns this one.
    text->setParent(box);
    layout->addWidget(text);
    return box;
}

} // namespace

SupervisoryControl::SupervisoryControl(std::shared_ptr<TermModel> termModel, QWidget *parent)
    : QWidget(parent)
    , m_termLogic(ServiceContainer::instance().ensure<TermLogic>())
    , m_forwardServiceLogic(ServiceContainer::instance().ensure<ForwardServiceLogic>())
    , m_openDefault([](const QString &path) {
        // A failure to open is only logged; the caller is not told.
        const Result<void> opened = openWithDefaultProgram(path);
        if (!opened)
            qWarning().noquote() << "Opening" << path << "failed:" << opened.error().message;
    })
    , m_layout(new QHBoxLayout(this))
    , m_cpu(figureLabel(QStringLiteral("cpuFigure"), this))
    , m_memory(figureLabel(QStringLiteral("memoryFigure"), this))
    , m_disk(figureLabel(QStringLiteral("diskFigure"), this))
    , m_tx(figureLabel(QStringLiteral("txFigure"), this))
    , m_rx(figureLabel(QStringLiteral("rxFigure"), this))
{
    setObjectName(QStringLiteral("supervisoryControl"));
    m_layout->setContentsMargins(20, 0, 10, 5);
    m_layout->setSpacing(6);
    // This stretch is item 0 of the layout and pushes everything after it to the right.
    // setLeadingWidget() counts on it being there when it inserts at position 1.
    m_layout->addStretch(1);

    // Each call appends to the layout, so the order of the calls is the order on the bar.
    const auto button = [this](Glyph glyph, const QString &name, const QString &tip,
                               std::function<void()> action) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        // Pressing a button leaves the keyboard focus where it was, for example in the terminal.
        b->setFocusPolicy(Qt::NoFocus);
        AppContext::followTheme(b, [b, glyph] { b->setIcon(term_icons::icon(glyph, barColor(), StatusIconSize)); });
        b->setIconSize(QSize(StatusIconSize, StatusIconSize));
        connect(b, &QToolButton::clicked, this, std::move(action));
        m_layout->addWidget(b);
        return b;
    };
    // The files being edited: a plain icon, never pulsing; a press opens their menu.
    m_editedFiles = new BreathingIcon(term_icons::icon(Glyph::EditFile, barColor(), StatusIconSize), barColor(),
                                      accentColor(), StatusIconSize, this);
    AppContext::followTheme(m_editedFiles, [this] { m_editedFiles->setColors(barColor(), accentColor()); });
    m_editedFiles->setObjectName(QStringLiteral("editedFilesButton"));
    m_editedFiles->setCursor(Qt::PointingHandCursor);
    m_editedFiles->setFixedSize(StatusIconSize + 8, StatusIconSize + 8);
    // The icon's mouse events are handled in this class's eventFilter(), which tells the two icons
    // apart by their pointers.
    m_editedFiles->installEventFilter(this);
    m_layout->addWidget(m_editedFiles);
    // The port forwards: pulses green while the host has a saved forward.
    const QColor forwardsGreen(0x4c, 0xaf, 0x50);
    m_tunnels = new BreathingIcon(term_icons::icon(Glyph::Tunnel, barColor(), StatusIconSize), barColor(), forwardsGreen,
                                  StatusIconSize, this);
    AppContext::followTheme(m_tunnels, [this, forwardsGreen] { m_tunnels->setColors(barColor(), forwardsGreen); });
    m_tunnels->setObjectName(QStringLiteral("tunnelButton"));
    m_tunnels->setToolTip(QStringLiteral("SSH隧道"));
    m_tunnels->setCursor(Qt::PointingHandCursor);
    m_tunnels->setFixedSize(StatusIconSize + 8, StatusIconSize + 8);
    m_tunnels->installEventFilter(this);
    m_layout->addWidget(m_tunnels);
    // These two connections have the bar itself as context, unlike those of a tab, which hang on
    // m_watch and go when the tab is switched.
    connect(&m_termLogic->state->watchFiles, &ObservableBase::changed, this, &SupervisoryControl::showEditedFiles);
    connect(&m_forwardServiceLogic->state->forwards, &ObservableBase::changed, this, &SupervisoryControl::showTunnels);
    // Only the edited files are shown here; the tunnel icon gets its first state from
    // setTermModel() at the end.
    showEditedFiles();

    // The handler is looked up when the button is pressed, so it may be set after construction;
    // until then a press does nothing.
    button(Glyph::LightBulb, QStringLiteral("highlightButton"), QStringLiteral("自定义高亮"), [this] {
        if (m_openHighlightRules)
            m_openHighlightRules();
    });
    button(Glyph::Code, QStringLiteral("snippetsButton"), QStringLiteral("快捷命令"),
           [this] { m_termLogic->openRight(2); });
    button(Glyph::Keyboard, QStringLiteral("shortcutsButton"), QStringLiteral("快捷键"), [this] {
        if (m_showShortcutOverlay)
            m_showShortcutOverlay();
    });
    button(Glyph::Reconnect, QStringLiteral("reconnectButton"), QStringLiteral("重连终端"), [this] { reconnect(); });

    // The processor and memory figures share one target, so a tap on either opens the same page.
    auto *cpuAndMemory = new TapTarget([this] { m_termLogic->openRight(0); }, this);
    cpuAndMemory->setObjectName(QStringLiteral("cpuMemoryItem"));
    // The sample texts must match what cpuText(), memoryText() and diskText() produce, including
    // the space that memoryText() puts before its percent sign.
    fixWidth(m_cpu, {QStringLiteral("100%")}, 20, Qt::AlignLeft);
    fixWidth(m_memory, {QStringLiteral("100 %")}, 0, Qt::AlignLeft);
    fixWidth(m_disk, {QStringLiteral("100%")}, 0, Qt::AlignLeft);
    cpuAndMemory->row()->addWidget(figure(Glyph::Monitor, m_cpu, QStringLiteral("Cpu数据"), cpuAndMemory));
    cpuAndMemory->row()->addWidget(
        figure(Glyph::MemoryChip, m_memory, QStringLiteral("内存数据"), cpuAndMemory));
    m_layout->addWidget(cpuAndMemory);

    auto *disk = new TapTarget([this] { m_termLogic->openRight(1); }, this);
    disk->setObjectName(QStringLiteral("diskItem"));
    disk->row()->addWidget(figure(Glyph::FolderOpen, m_disk, QStringLiteral("文件管理"), disk));
    m_layout->addWidget(disk);

    auto *network = new QWidget(this);
    network->setObjectName(QStringLiteral("networkItem"));
    auto *networkRow = new QHBoxLayout(network);
    networkRow->setContentsMargins(0, 0, 0, 0);
    networkRow->setSpacing(3);
    for (QLabel *rate : {m_tx, m_rx})
        fixWidth(rate, {QStringLiteral("1024.00 KB/s"), QStringLiteral("1024.00 MB/s")}, 70, Qt::AlignRight);
    networkRow->addWidget(iconLabel(Glyph::ArrowUp, accentColor, network));
    networkRow->addWidget(m_tx);
    // Right-aligned, a rate ends where the next arrow begins: a gap keeps the two apart.
    networkRow->addSpacing(10);
    networkRow->addWidget(iconLabel(Glyph::ArrowDown, barColor, network));
    networkRow->addWidget(m_rx);
    m_layout->addWidget(network);

    // Has to come last, since it fills the figure labels and sets the tunnel icon made above.
    setTermModel(std::move(termModel));
}

SupervisoryControl::~SupervisoryControl() = default;

void SupervisoryControl::setLeadingWidget(QWidget *widget)
{
    // Without this return, passing the current widget again would schedule it for deletion and
    // then put it back into the layout.
    if (m_leading == widget)
        return;
    // The bar disposes of the widget it replaces. The deletion is deferred to the event loop, so a
    // replacement can be triggered from one of the old widget's own signals. Passing null just
    // removes it.
    if (m_leading)
        m_leading->deleteLater();
    m_leading = widget;
    // Position 1 is right behind the stretch and so ahead of all the icons.
    if (widget)
        m_layout->insertWidget(1, widget);
}

void SupervisoryControl::setTermModel(std::shared_ptr<TermModel> termModel)
{
    // The test of m_watch lets the constructor's call through even with a null model, which equals
    // the initial one; otherwise the figures would never get their first text.
    if (termModel == m_termModel && m_watch)
        return;
    m_termModel = std::move(termModel);
    // Deleting the old watch object cuts all connections to the previous tab, so its later changes
    // no longer touch the bar.
    m_watch = std::make_unique<QObject>();
    if (m_termModel) {
        for (ObservableBase *value : std::initializer_list<ObservableBase *>{
                 &m_termModel->cpuReport, &m_termModel->memoryModel, &m_termModel->fileSystemData,
                 &m_termModel->networkStat})
            connect(value, &ObservableBase::changed, m_watch.get(), [this] { showFigures(); });
        // A tab that loses its connection shows no figures of it, and its forwards stop.
        const auto connection = [this] {
            showFigures();
            showTunnels();
        };
        connect(&m_termModel->termStatus, &ObservableBase::changed, m_watch.get(), connection);
        connect(m_termModel.get(), &TermModel::connectionChanged, m_watch.get(), connection);
    }
    // The signals above only report changes, so the values the tab already has are fetched
    // directly. With no tab, this clears the figures.
    showFigures();
    showTunnels();
}

bool SupervisoryControl::eventFilter(QObject *watched, QEvent *event)
{
    // The menu opens on the press, while the tunnel icon below waits for a release inside its
    // bounds. A left press is consumed even when no file is being edited and there is no menu to
    // show.
    if (watched == m_editedFiles && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton) {
            if (QMenu *menu = editedFilesMenu()) {
                // By the pointer, from 80 pixels above it; the menu moves to stay on the screen.
                const QPoint pointer = press->globalPosition().toPoint();
                // With the pointer at y 700, the menu is asked to start at 620. popup() returns at
                // once, so the menu lives on after this handler.
                menu->popup(QPoint(pointer.x(), pointer.y() - 80));
            }
            return true;
        }
    }
    // Without a tab there is nothing to open, and the release goes on to the base class.
    if (watched == m_tunnels && event->type() == QEvent::MouseButtonRelease) {
        auto *release = static_cast<QMouseEvent *>(event);
        if (release->button() == Qt::LeftButton && m_tunnels->rect().contains(release->position().toPoint())
            && m_termModel) {
            TunnelWidget::open(m_termModel);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SupervisoryControl::showEditedFiles()
{
    m_editedFiles->setToolTip(m_termLogic->state->watchFiles.isEmpty() ? QStringLiteral("当前暂无文件在编辑")
                                                                       : QStringLiteral("文本编辑器"));
}

// StatusFailed is the only status that counts as not live; a tab in any other state shows its
// figures. True also guarantees that m_termModel is set, which showFigures() and showTunnels()
// rely on when they dereference it.
bool SupervisoryControl::isLive() const
{
    // A tab whose connection failed or ended keeps its last figures, but they are no
    // longer the server's: until it connects again the bar shows none.
    return m_termModel && m_termModel->termStatus.value() != TermModel::StatusFailed;
}

void SupervisoryControl::showTunnels()
{
    // Green while the host's forwards can run: it has saved ones and the tab's connection
    // has not ended.
    const bool any = isLive() && m_termModel->host
                  && !m_forwardServiceLogic->getForwardsByHostUUID(m_termModel->host->id).isEmpty();
    m_tunnels->setActive(any);
}

// Returns null when no file is being edited. Otherwise the menu is a child of the bar and deletes
// itself on closing, so a caller must show it and not keep the pointer.
QMenu *SupervisoryControl::editedFilesMenu()
{
    const QList<std::shared_ptr<WatchFiles>> files = m_termLogic->state->watchFiles.value();
    if (files.isEmpty())
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("editedFilesMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Needed for the background's 0.8 opacity and the rounded corners to show what lies behind the
    // menu.
    menu->setAttribute(Qt::WA_TranslucentBackground);
    QColor background = AppContext::theme().background;
    background.setAlphaF(0.8f);
    const QColor text = AppContext::theme().onSurface;
    menu->setStyleSheet(QStringLiteral("QMenu { background: rgba(%1, %2, %3, %4); border-radius: 6px; padding: 4px; }"
                                       "QMenu::item { min-height: 48px; max-height: 48px; padding: 0 16px 0 8px; color: %5; }"
                                       "QMenu::icon { padding-left: 8px; }")
                            .arg(background.red())
                            .arg(background.green())
                            .arg(background.blue())
                            .arg(background.alphaF(), 0, 'f', 2)
                            .arg(text.name()));
    for (const std::shared_ptr<WatchFiles> &file : files) {
        const Glyph glyph = file->openMode != WatchFiles::OpenWithDefaultProgram ? Glyph::EditFile : Glyph::Computer;
        // The name came from a server: display-safe as in the SFTP list; a menu entry is plain text.
        QAction *entry = menu->addAction(term_icons::icon(glyph, text, StatusIconSize),
                                         safeLine(QFileInfo(file->localPath).fileName()).replace(u'&', QStringLiteral("&&")));
        // Some platforms and styles leave icons out of menus unless an entry asks for them.
        entry->setIconVisibleInMenu(true);
        // The entry keeps its own copy, so it opens the file as it was listed when the menu was
        // built, even if the list changes while the menu is open.
        const WatchFiles copy = *file;
        connect(entry, &QAction::triggered, this, [this, copy] { openEditedFile(copy); });
    }
    return menu;
}

// Only OpenInEditor leads to the built-in editor; any other mode goes to m_openDefault, if one is
// set.
void SupervisoryControl::openEditedFile(const WatchFiles &file)
{
    if (file.openMode == WatchFiles::OpenInEditor) {
        TermEditor::open(file.localPath, file.shown());
        return;
    }
    if (m_openDefault)
        m_openDefault(file.localPath);
}

// Uses the first entry of the report alone: a total of 93 gives "93%", and an empty report gives a
// dash.
QString SupervisoryControl::cpuText(const CpuReport &report)
{
    if (report.cpu.isEmpty())
        return QStringLiteral("-");
    return QString::number(report.cpu.first().total) + u'%';
}

QString SupervisoryControl::memoryText(const MemoryModel &memory)
{
    return QString::number(memory.usedPercent()) + QStringLiteral(" %");
}

// Only the file system mounted at "/" counts, and its percentage is shown as the data has it.
// Without such a mount the result is a dash.
QString SupervisoryControl::diskText(const FileSystemData &disks)
{
    for (const FileSystemInfo &disk : disks.fsSize) {
        if (disk.mount == QStringLiteral("/"))
            return disk.percent;
    }
    return QStringLiteral("-");
}

NetworkRate SupervisoryControl::shownRate(const NetworkStatModel &network)
{
    // The first entry with interface set decides, even if its history is empty; the rate is then a
    // default one and later entries are not tried. Otherwise the last item of the history is
    // taken.
    for (const NetworkStat &stat : network.networkStat) {
        if (stat.interface)
            return stat.history.isEmpty() ? NetworkRate{} : stat.history.last();
    }
    return {};
}

QString SupervisoryControl::rateText(double bytesPerSecond)
{
    // The cast drops the fraction, so 1535.9 is formatted as 1535 bytes.
    return SizeFormatter::formatSize(qint64(bytesPerSecond)) + QStringLiteral("/s");
}

// Without a live tab, empty values go through the same text functions, so the processor and disk
// read "-" and the rates are those of zero bytes. Returning early also keeps a null m_termModel
// from being dereferenced below.
void SupervisoryControl::showFigures()
{
    if (!isLive()) {
        m_cpu->setText(cpuText({}));
        m_memory->setText(memoryText(MemoryModel::zero()));
        m_disk->setText(diskText({}));
        m_tx->setText(rateText(0));
        m_rx->setText(rateText(0));
        return;
    }
    m_cpu->setText(cpuText(m_termModel->cpuReport.value()));
    m_memory->setText(memoryText(m_termModel->memoryModel.value()));
    m_disk->setText(diskText(m_termModel->fileSystemData.value()));
    const NetworkRate rate = shownRate(m_termModel->networkStat.value());
    m_tx->setText(rateText(rate.txRate));
    m_rx->setText(rateText(rate.rxRate));
}

void SupervisoryControl::reconnect()
{
    if (!m_termModel)
        return;
    // The tab and the controller's broadcast stay alive for the whole attempt; nobody waits for it.
    const std::shared_ptr<TermModel> tab = m_termModel;
    // reConnect() receives a reference to the object behind this pointer, so a shared copy has to
    // outlast the call.
    const auto broadcast = m_termLogic->dataWrittenController;
    // The empty callback matters for its captures: they hold the tab and the broadcast until the
    // attempt ends, even if the bar has moved to another tab by then. Removing them could leave
    // the running attempt with a dangling reference.
    QCoro::connect(tab->reConnect(*broadcast), tab.get(), [tab, broadcast] {});
}

} // namespace tavrix
