/*
 * Runs the SFTP side panel: the state object turns clicks, typed paths, terminal folder changes
 * and drops into listings, menus and transfers, and the widget lays out the controls and feeds it
 * raw events. The path and the listing live in the tab model as observables, so navigation sets
 * the path there, a reload empties the listing and asks the server, and the answer is stored back
 * in the tab it was asked for. Handing over a tab must reach the state before the widget connects
 * to the tab's path, since the state rebuilds the object those connections hang on. Load tickets
 * and the set of started tabs are shared by all panels of the program.
 */
#include "SftpWidget.h"

#include "SftpFileList.h"
#include "SftpIcons.h"
#include "core/common/util/FileUtil.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "core/session/TermModel.h"
#include "core/sftp/FileItem.h"
#include "core/sftp/FileWatchLoop.h"
#include "core/sftp/SftpFileRules.h"
#include "core/sftp/WatchFiles.h"
#include "platform/common/Clock.h"
#include "platform/ssh/SftpClient.h"
#include "view/common/AppContext.h"
#include "view/common/ToastHost.h"
#include "view/desktop/sftp/TransferSheet.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QHash>
#include <QSet>
#include <QLineEdit>
#include <QListView>
#include <QDropEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace tavrix {

namespace {

// One count per tab of the listings asked for: only the newest answer fills the listing,
// so a slow answer for a folder left behind never shows under the folder now in the field.
QHash<QString, quint64> &sftpLoadTickets()
{
    // Shared across panels, so two panels showing one tab count on the same ticket and the later
    // request wins whichever panel made it.
    static QHash<QString, quint64> tickets;
    return tickets;
}

// The tabs some panel has started on: a tab shown for the first time starts in the
// terminal's folder, and one shown again stays where the user left it.
QSet<QString> &sftpStartedTabs()
{
    // Keyed by tabKey and kept for the life of the program, so a newly made panel does not move a
    // tab that another panel has already started.
    static QSet<QString> started;
    return started;
}

// Compares the whole set of held buttons, so a right press while the left button is still down
// does not count. It has to be asked at the press: in a release event buttons() no longer contains
// the button let go. Presses synthesized from touch are left out, while an event without a device
// passes as a mouse.
bool sftpIsSecondaryMousePress(const QMouseEvent &event)
{
    const QPointingDevice *device = event.pointingDevice();
    const bool mouse = (!device || device->type() == QInputDevice::DeviceType::Mouse)
                    && event.source() == Qt::MouseEventNotSynthesized;
    return mouse && event.buttons() == Qt::RightButton;
}

} // namespace

// ---- the state ----

_SftpWidgetState::_SftpWidgetState(SftpWidget *widget)
    : _SftpWidgetState(widget, *ServiceContainer::instance().ensure<TermLogic>())
{
}

// Takes the terminal state and the watch loop from the same TermLogic, so the copies searched in
// showWrittenBack belong to the loop that reports them.
_SftpWidgetState::_SftpWidgetState(SftpWidget *widget, TermLogic &logic)
    : termState(logic.state)
    , configServiceLogic(ServiceContainer::instance().ensure<ConfigServiceLogic>())
    , m_widget(widget)
    , m_watchLoop(&logic.watchLoop())
{
    connect(m_watchLoop, &FileWatchLoop::writtenBack, this, &_SftpWidgetState::showWrittenBack);
}

bool _SftpWidgetState::followsTerminal() const
{
    return configServiceLogic->state->isOn(ConfigKeys::sftpAutoFollow());
}

void _SftpWidgetState::showWrittenBack(const QString &localPath)
{
    std::shared_ptr<WatchFiles> entry;
    // Runs through the whole list without stopping, so the last entry with this local path is the
    // one used. A path that is no longer registered changes nothing.
    for (const std::shared_ptr<WatchFiles> &file : termState->watchFiles)
        if (file->localPath == localPath)
            entry = file;
    if (!entry)
        return;
    // Every listing of that host that shows the file gets the server's new size and time,
    // without listing the folder again.
    for (const TermRow *row : {&termState->terms, &termState->splitTerms}) {
        // The host id is compared as well as the path, because the same path, such as /etc/hosts,
        // can exist on many hosts. Two tabs on one host that stand in the same folder are both
        // updated.
        for (const std::shared_ptr<TermModel> &tab : row->values()) {
            if (!tab->host || tab->host->id != entry->hostId)
                continue;
            const QString folder = tab->sftpPathController.value();
            QList<std::shared_ptr<FileItem>> items = tab->sftpFiles.value();
            bool changed = false;
            for (std::shared_ptr<FileItem> &item : items) {
                if (item->isFolder() || RemotePath::join(folder, item->name) != entry->remotePath)
                    continue;
                // The item is replaced by a changed copy and not altered in place, since the old
                // object is shared with whoever else holds its pointer. The new list is then
                // stored once, and just when some row matched, so untouched tabs send no change.
                auto updated = std::make_shared<FileItem>(*item);
                // The server's size is unsigned 64-bit and the item's is signed; without the
                // bound, a value above 9223372036854775807 would turn negative in the cast.
                if (entry->remoteSize)
                    updated->size = qint64(std::min<quint64>(*entry->remoteSize, quint64(std::numeric_limits<qint64>::max())));
                if (entry->remoteModified)
                    updated->modified = QDateTime::fromSecsSinceEpoch(qint64(*entry->remoteModified), Qt::LocalTime);
                item = std::move(updated);
                changed = true;
            }
            if (changed)
                tab->sftpFiles.set(std::move(items));
        }
    }
}

_SftpWidgetState::~_SftpWidgetState() = default;

QString _SftpWidgetState::pathText() const
{
    return m_termModel ? m_termModel->sftpPathController.value() : QString();
}

QString _SftpWidgetState::_getFileType(const QString &name)
{
    return SftpFileRules::getFileType(name);
}

QString _SftpWidgetState::_formatFileSize(qint64 bytes)
{
    return SftpFileRules::formatFileSize(bytes);
}

QString _SftpWidgetState::_formatDate(const QDateTime &time)
{
    return SftpFileRules::formatDate(time);
}

void _SftpWidgetState::print(const QString &line)
{
    qDebug().noquote() << line;
    Q_EMIT printed(line);
}

void _SftpWidgetState::setTermModel(std::shared_ptr<TermModel> model, bool first)
{
    if (model == m_termModel && !first)
        return;
    m_termModel = std::move(model);
    // Everything connected to a tab uses this object as its context. Replacing it drops the
    // connections to the previous tab in one go, so it must happen before the new ones are made,
    // and also when the new tab is null.
    m_watch = std::make_unique<QObject>();
    if (!m_termModel)
        return;
    connect(&m_termModel->currentPath, &ObservableBase::changed, m_watch.get(), [this] { onCurrentPathChanged(); });
    // A tab handed over before it had connected gets its listing once its SFTP client is there.
    connect(m_termModel.get(), &TermModel::connectionChanged, m_watch.get(), [this] {
        // Listings already filled are left as they are when the connection changes; an empty one
        // is loaded as soon as there is a client.
        if (m_termModel && m_termModel->sftpClient() && m_termModel->sftpFiles.isEmpty())
            reload(m_termModel);
    });
    // A true answer means the path has just moved, so whatever the listing holds belongs to
    // another folder and has to be loaded again even if it is not empty.
    if (startInShellFolder())
        first = true;
    if (first || m_termModel->sftpFiles.isEmpty())
        reload(m_termModel);
}

bool _SftpWidgetState::startInShellFolder()
{
    // A tab's first showing starts where its terminal is, not at "/": while following, the
    // terminal's current folder (the one the shell started in, until a "cd"), else the
    // folder the login started in. Until the tab has read that folder its answer is
    // awaited (it arrives as a change of the current folder); afterwards the panel stays
    // where it is sent.
    if (sftpStartedTabs().contains(m_termModel->tabKey) || m_termModel->loginFolder().isEmpty())
        return false;
    // The tab is marked before the folders are compared, so one that already stands in the right
    // place counts as started too. For example, with a start of /home/ann and the field at "/",
    // the path is set and the answer is true; with the field already at /home/ann the answer is
    // false and no extra reload follows.
    sftpStartedTabs().insert(m_termModel->tabKey);
    const QString start = m_termModel->remoteFromTerminal(followsTerminal() ? m_termModel->currentPath.value()
                                                                            : m_termModel->loginFolder());
    if (start.isEmpty() || start == m_termModel->sftpPathController.value())
        return false;
    m_termModel->sftpPathController.set(start);
    return true;
}

// Expects the panel's current tab: loadFiles works on m_termModel and takes just the path from
// here. The returned task is dropped on purpose, as a QCoro task starts at once and runs on
// without its handle.
void _SftpWidgetState::reload(const std::shared_ptr<TermModel> &model)
{
    model->sftpFiles.clear();
    loadFiles(model->sftpPathController.value());
}

void _SftpWidgetState::onCurrentPathChanged()
{
    if (!m_termModel)
        return;
    const QString path = m_termModel->remoteFromTerminal(m_termModel->currentPath.value());
    print(m_termModel->currentPath.value());
    // Read at every change, so switching the setting takes effect at once.
    if (followsTerminal()) {
        // Following the terminal already places the tab, so it is marked as started; otherwise
        // switching the setting off later would let startInShellFolder move it once more.
        sftpStartedTabs().insert(m_termModel->tabKey);
        _navigateToFolder(path, 1);
    } else if (startInShellFolder()) {
        reload(m_termModel);
    }
}

// The path is taken by value because the coroutine outlives the call that started it, and a
// reference to the caller's string could dangle after the wait. The model and the client are held
// in locals for the same reason.
QCoro::Task<void> _SftpWidgetState::loadFiles(QString path)
{
    const std::shared_ptr<TermModel> model = m_termModel;
    if (!model)
        co_return;
    // Emptied before the client is looked up, so a tab without a connection shows no stale rows
    // and the connectionChanged handler finds the empty listing it waits for.
    model->sftpFiles.clear();
    const std::shared_ptr<SftpClient> client = model->sftpClient();
    if (!client)
        co_return;
    // A missing key starts at 0, so a tab's first request gets ticket 1. If request 4 is still
    // waiting when 5 is made, the answer to 4 finds 5 in the table and leaves, whichever arrives
    // first.
    const quint64 ticket = ++sftpLoadTickets()[model->tabKey];
    QPointer<_SftpWidgetState> self = this;
    auto listed = co_await client->list(path);
    // The panel may have been destroyed during the wait, so from here on only locals and the
    // shared table are used, and members are reached through self. An outdated answer is dropped
    // before its error is looked at, so its failure is not printed either.
    if (sftpLoadTickets().value(model->tabKey) != ticket)
        co_return;
    if (!listed) {
        const QString line = QStringLiteral("Failed to load files: ") + listed.error().message;
        if (self)
            self->print(line);
        else
            qDebug().noquote() << line;
        co_return;
    }
    QList<std::shared_ptr<FileItem>> items;
    items.reserve(listed.value().size());
    const QString encoding = model->host ? model->host->encoding : QStringLiteral("utf-8");
    for (const SftpEntry &entry : listed.value())
        items.append(std::make_shared<FileItem>(FileItem::fromEntry(entry, encoding)));
    SftpFileRules::sort(items);
    // Goes to the tab captured at the start, not to the panel's present one, so switching tabs
    // during the wait does not put one tab's files into another.
    model->sftpFiles.set(std::move(items));
}

// Times are in microseconds and the gap itself is still too soon: after a refresh at 1000000, one
// of the same folder at 1300000 is dropped and one at 1300001 goes through.
bool _SftpWidgetState::refreshAllowed(const QString &folder, qint64 now) const
{
    // Only a repeat of the same folder is too soon: a navigation that came right after a
    // refresh must still list where the field now points.
    return !lastRefreshTime || now - *lastRefreshTime > RefreshGapUs || folder != m_lastRefreshFolder;
}

void _SftpWidgetState::_refreshFiles()
{
    if (!m_termModel)
        return;
    // The tab key is part of the folder's identity, so two tabs that both stand in /home do not
    // hold back each other's refresh.
    const QString folder = m_termModel->tabKey + u'\n' + pathText();
    const qint64 now = Clock::steadyUs();
    if (!refreshAllowed(folder, now)) {
        print(QStringLiteral("刷新操作过于频繁，已忽略"));
        return;
    }
    // Set just for refreshes that go through. A dropped one does not extend the wait, so a button
    // pressed without pause still refreshes about once per gap.
    lastRefreshTime = now;
    m_lastRefreshFolder = folder;
    reload(m_termModel);
}

// From /var, the name "log" leads to /var/log and ".." to the parent. "." and a ".." at the root
// leave the path alone but still end in a refresh, which the gap may drop. Setting the path also
// updates the field, through the widget's connection to it.
void _SftpWidgetState::_navigateToFolder(const QString &pathOrName, int mode)
{
    if (!m_widget || !m_termModel)
        return;
    const QString current = pathText();
    if (mode == 1) {
        m_termModel->sftpPathController.set(pathOrName);
    } else if (pathOrName == QLatin1String("..")) {
        if (current != QLatin1String("/"))
            m_termModel->sftpPathController.set(RemotePath::parent(current));
    } else if (pathOrName != QLatin1String(".")) {
        m_termModel->sftpPathController.set(RemotePath::join(current, pathOrName));
    }
    _refreshFiles();
}

void _SftpWidgetState::submitPath(const QString &typed)
{
    if (!m_termModel)
        return;
    // The field shows the folder decoded; sent back unchanged it is the folder's own bytes.
    if (typed != m_termModel->shownRemote(pathText()))
        m_termModel->sftpPathController.set(RemotePath::fromTyped(typed));
    // Enter on an unchanged path therefore acts as a refresh of the same folder and is subject to
    // the same gap.
    _refreshFiles();
}

QCoro::Task<void> _SftpWidgetState::getConfig()
{
    const std::shared_ptr<ConfigServiceLogic> configs = configServiceLogic;
    QPointer<_SftpWidgetState> self = this;
    auto stored = co_await configs->loadConfig(QStringLiteral("sftp_download_path"));
    // The panel is checked first, because the next lines write to a member. After the second wait
    // below no member is touched, so no further check is needed there.
    if (!self || !stored || !stored.value())
        co_return;
    const QString path = stored.value()->value.toString();
    downloadPath = path;
    if (path.isEmpty())
        co_return;
    auto made = co_await ensureDirectoryExists(path);
    if (!made)
        qDebug().noquote() << "Cannot make the download folder" << path << ":" << made.error().message;
}

void _SftpWidgetState::_openFile(const FileItem &item)
{
    print(QStringLiteral("Opening file: ") + item.shown());
}

void _SftpWidgetState::_openDownloadManager()
{
    showDownloadManager = !showDownloadManager;
    Q_EMIT downloadManagerToggled(showDownloadManager);
}

void _SftpWidgetState::rowPressed(const QMouseEvent &event)
{
    // Set again at each row press, so a left press clears what an earlier right press left. For a
    // right press on a row, itemMenuActive then keeps listPressed and listReleased quiet, so the
    // entry menu opens without the blank-area menu on top.
    isRightClick = sftpIsSecondaryMousePress(event);
    if (isRightClick) {
        itemMenuActive = true;
        print(QStringLiteral("true"));
    }
}

void _SftpWidgetState::rowReleased(const std::shared_ptr<FileItem> &item, const QPoint &windowPosition)
{
    if (!isRightClick || !item)
        return;
    menuPosition = windowPosition;
    _handleClickPopUp(item);
    QPointer<_SftpWidgetState> self = this;
    // The flag has to outlast this call, because listReleased runs next for the same release and
    // would otherwise open the blank-area menu as well.
    QTimer::singleShot(ItemMenuGuardMs, this, [self] {
        if (self)
            self->itemMenuActive = false;
    });
}

void _SftpWidgetState::listPressed(const QMouseEvent &event)
{
    // While an entry menu is pending, the answer rowPressed has just stored is kept.
    if (!itemMenuActive)
        isRightClick = sftpIsSecondaryMousePress(event);
}

void _SftpWidgetState::listReleased(const QPoint &windowPosition)
{
    if (itemMenuActive || !isRightClick)
        return;
    menuPosition = windowPosition;
    _handleDefaultClickPopup();
}

// ---- the widget ----

SftpWidget::SftpWidget(std::shared_ptr<TermModel> termModel, QWidget *parent)
    : QWidget(parent)
    , m_state(std::make_unique<_SftpWidgetState>(this))
    , m_path(new QLineEdit)
    , m_newFolder(new QToolButton)
    , m_refresh(new QToolButton)
    , m_transferSlot(new QHBoxLayout)
    , m_transfers(new QToolButton)
    , m_badge(new TransferBadge(m_state->termState->fileManagers, m_transfers))
    , m_sheet(new TransferSheet(m_state->termState->fileManagers, this))
    , m_list(new QListView)
    , m_model(new SftpFileListModel(this))
{
    // The badge and the sheet are built from m_state->termState, so m_state must stay declared
    // ahead of them: members are initialised in declaration order, not in the order of the list
    // above.
    setObjectName(QStringLiteral("sftpPanel"));
    m_path->setObjectName(QStringLiteral("sftpPathField"));
    m_path->setClearButtonEnabled(false);
    connect(m_path, &QLineEdit::returnPressed, this, [this] { m_state->submitPath(m_path->text()); });

    auto tool = [](QToolButton *button, const char *name, const QString &tip, sftp_icons::Tool glyph) {
        button->setObjectName(QLatin1String(name));
        button->setToolTip(tip);
        button->setAutoRaise(true);
        AppContext::followTheme(button, [button, glyph] {
            button->setIcon(sftp_icons::toolIcon(glyph, AppContext::theme().onSurface));
        });
        button->setIconSize(QSize(18, 18));
    };
    tool(m_newFolder, "sftpNewFolderButton", QStringLiteral("新建文件夹"), sftp_icons::Tool::NewFolder);
    tool(m_refresh, "sftpRefreshButton", QStringLiteral("刷新"), sftp_icons::Tool::Refresh);
    tool(m_transfers, "sftpTransfersButton", QStringLiteral("传输管理器"), sftp_icons::Tool::Transfers);
    connect(m_newFolder, &QToolButton::clicked, this, [this] { m_state->_createFolder(); });
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_state->_refreshFiles(); });
    connect(m_transfers, &QToolButton::clicked, this, [this] { m_state->_openDownloadManager(); });
    // The badge sits on the button's upper right corner.
    m_transfers->setFixedSize(30, 28);
    // The badge is a child of the button and in no layout, so its place is fixed by hand: 15 is
    // half the button's fixed width of 30. Change the two together.
    m_badge->move(15, 0);
    connect(m_state.get(), &_SftpWidgetState::downloadManagerToggled, this, [this](bool shown) {
        m_sheet->setShown(shown);
    });
    connect(m_sheet, &TransferSheet::closeRequested, this, [this] {
        // The sheet is closed through the same toggle that opens it, so the flag and the sheet
        // stay in step; the check keeps a close request from opening a sheet that is already
        // hidden.
        if (m_state->showDownloadManager)
            m_state->_openDownloadManager();
    });
    setAcceptDrops(true);
    // The panel sits at the window's right edge, where toasts appear: they keep off its
    // tool row, so the path field stays in reach while one is up.
    ToastHost::keepClear(m_path);
    ToastHost::keepClear(m_transfers);

    auto *toolRow = new QHBoxLayout;
    toolRow->setContentsMargins(8, 0, 8, 0);
    toolRow->setSpacing(2);
    toolRow->addWidget(m_path, 1);
    toolRow->addWidget(m_newFolder);
    toolRow->addWidget(m_refresh);
    m_transferSlot->setContentsMargins(0, 0, 0, 0);
    m_transferSlot->addWidget(m_transfers);
    toolRow->addLayout(m_transferSlot);

    m_list->setObjectName(QStringLiteral("sftpList"));
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // deleted along with the list.
    m_list->setItemDelegate(new SftpRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    // Rows elide their texts to the panel's width; they never scroll sideways.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // Keeps right presses coming as plain mouse events and not as a context menu request, which
    // the event filter below depends on for both menus.
    m_list->setContextMenuPolicy(Qt::PreventContextMenu);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    // A scroll area gets its mouse events on the viewport, so a filter on the list itself would
    // miss the presses and releases.
    m_list->viewport()->installEventFilter(this);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));

    // The controls were created without a parent; installing this layout on the panel gives them
    // one, and with it their owner.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(toolRow);
    layout->addWidget(m_list, 1);

    // Comes after the model and the field are set up, as it fills both and may start the first
    // load.
    setTermModel(std::move(termModel));
    m_state->getConfig();
    m_state->startWatching();
}

SftpWidget::~SftpWidget() = default;

std::function<QWidget *()> SftpWidget::factory()
{
    return [] { return followingMainRow(); };
}

SftpWidget *SftpWidget::followingMainRow()
{
    const std::shared_ptr<TermState> state = ServiceContainer::instance().ensure<TermLogic>()->state;
    auto *widget = new SftpWidget(state->currentTerm());
    // Held weakly because the function is stored in connections of the state's own observables; a
    // shared pointer there would keep the state alive through itself.
    auto follow = [widget, weak = std::weak_ptr<TermState>(state)] {
        if (const auto s = weak.lock())
            widget->setTermModel(s->currentTerm());
    };
    // A change of tab may raise both signals; the second call then finds the same tab and returns
    // early.
    connect(&state->terms, &ObservableBase::changed, widget, follow);
    connect(&state->currentKey, &ObservableBase::changed, widget, follow);
    return widget;
}

void SftpWidget::setTermModel(std::shared_ptr<TermModel> termModel)
{
    // The first hand-over is the panel's start: it loads whatever the listing holds.
    const bool first = !m_started;
    if (!first && termModel == m_state->termModel())
        return;
    m_started = true;
    m_model->setTermModel(termModel);
    m_state->setTermModel(termModel, first);
    // Connected after the state has taken the tab, since that call replaces m_watch and would drop
    // a connection made before it. A path moved during that call is not signalled here, which is
    // why showPath is called once more at the end.
    if (const auto &model = m_state->termModel())
        connect(&model->sftpPathController, &ObservableBase::changed, m_state->m_watch.get(), [this] { showPath(); });
    showPath();
}

void SftpWidget::showPath()
{
    const std::shared_ptr<TermModel> &model = m_state->termModel();
    const QString text = model ? model->shownRemote(m_state->pathText()) : QString();
    // Setting the text moves the cursor to the end and clears the undo history, so a field that
    // already shows the right path is left alone.
    if (m_path->text() != text)
        m_path->setText(text);
    m_path->setEnabled(bool(m_state->termModel()));
}

void SftpWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Checks just that there are URLs; dropEvent sorts out which of them are local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void SftpWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void SftpWidget::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    // A drop of one local file and one web link goes on with the file alone; with no local file,
    // it ends before anything is accepted.
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    m_state->dropFiles(paths);
}

void SftpWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The sheet lies over the panel outside its layout, so it has to be placed again whenever the
    // size changes.
    m_sheet->place();
}

bool SftpWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    // The second press of a double click arrives as MouseButtonDblClick and passes by here. Its
    // release then finds no tap candidate, so a double click on a folder opens it once and not
    // also a folder inside it.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint inWindow = m_list->viewport()->mapTo(window(), mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress) {
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        // The item itself is kept, not its row number, because a reload between press and release
        // can put another file in that row.
        m_pressedRow = index.isValid() ? m_model->itemAt(index.row()) : nullptr;
        m_tapCandidate = mouse->button() == Qt::LeftButton ? m_pressedRow : nullptr;
        // The row's handler must come first: it raises itemMenuActive, which the listing's handler
        // reads.
        if (m_pressedRow)
            m_state->rowPressed(*mouse);
        m_state->listPressed(*mouse);
        return false;
    }
    // The row that took the press gets its release, wherever the pointer is now.
    const std::shared_ptr<FileItem> row = std::exchange(m_pressedRow, nullptr);
    if (row)
        m_state->rowReleased(row, inWindow);
    m_state->listReleased(inWindow);

    const std::shared_ptr<FileItem> tapped = std::exchange(m_tapCandidate, nullptr);
    const QModelIndex releasedOn = m_list->indexAt(mouse->position().toPoint());
    // A tap needs the same item object under the press and the release, so dragging off the row
    // cancels it.
    if (tapped && mouse->button() == Qt::LeftButton && releasedOn.isValid()
        && m_model->itemAt(releasedOn.row()) == tapped) {
        // After the view has finished with this release: opening a folder replaces the rows.
        QPointer<_SftpWidgetState> state = m_state.get();
        QTimer::singleShot(0, this, [state, tapped] {
            if (!state)
                return;
            if (tapped->isFolder())
                state->_navigateToFolder(tapped->name, 0);
            else
                state->_openFile(*tapped);
        });
    }
    // The event is passed on to the view in every case; the filter just watches.
    return false;
}

} // namespace tavrix
