#pragma once

#include "core/sftp/SftpTransfers.h"
#include "platform/common/Result.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLineEdit;
class QListView;
class QMenu;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMouseEvent;
class QResizeEvent;
class QToolButton;

namespace tavrix {

class ConfigServiceLogic;
class FileItem;
class FileManager;
class FileWatchLoop;
class TransferBadge;
class TransferSheet;
class SftpFileListModel;
class SftpWidget;
class TermLogic;
class TermModel;
class TermState;

// What the SFTP panel keeps while it is shown, and its operations: loading the tab's
// folder into the tab's listing, the refresh rule, navigation, following the terminal's
// folder, the menus and the three dialogs. One state per panel; it outlives tab changes
// and ends with the panel. Its server calls run as tasks on the UI loop and check on
// resuming that the panel is still there.
class _SftpWidgetState : public QObject {
    Q_OBJECT
public:
    // A refresh this close to the last one of the same folder is dropped.
    static constexpr qint64 RefreshGapUs = 300000;
    static constexpr int ItemMenuGuardMs = 100;

    explicit _SftpWidgetState(SftpWidget *widget);
    ~_SftpWidgetState() override;

    bool showDownloadManager = false;
    const std::shared_ptr<TermState> termState;
    bool isRightClick = false;
    // Window coordinates of the last secondary-button release; menus open there.
    std::optional<QPoint> menuPosition;
    const std::shared_ptr<ConfigServiceLogic> configServiceLogic;
    QString downloadPath;
    bool itemMenuActive = false;
    QStringList droppedFiles;
    std::optional<qint64> lastRefreshTime;

    const std::shared_ptr<TermModel> &termModel() const { return m_termModel; }
    // The folder the panel stands in: the tab's path field as last submitted or navigated.
    QString pathText() const;

    // Empties the tab's listing and fills it with the folder's entries, sorted.
    QCoro::Task<void> loadFiles(QString path);
    void _refreshFiles();
    // Mode 0: a name of the listing (".", ".." or an entry), relative to the path field;
    // mode 1: an absolute path, taken unchanged.
    void _navigateToFolder(const QString &pathOrName, int mode);
    // Enter in the path field: the typed text, "\" read as "/".
    void submitPath(const QString &typed);

    static QString _getFileType(const QString &name);
    static QString _formatFileSize(qint64 bytes);
    static QString _formatDate(const QDateTime &time);

    // The three dialogs. Each captures the tab and folder it was opened for, so that what
    // it shows is what it changes.
    QWidget *_createFolder();
    QWidget *_rename(const QString &name);
    QWidget *removes(const QString &name, bool isFolder);

    // The blank-area menu and the entry menu, opened at menuPosition.
    QMenu *_handleDefaultClickPopup();
    QMenu *_handleClickPopUp(const std::shared_ptr<FileItem> &item);

    QCoro::Task<void> getConfig();
    void _openFile(const FileItem &item);
    // The transfers and the remote editing hang here.
    void _openDownloadManager();
    // The tasks of all tabs that are not done.
    QList<std::shared_ptr<FileManager>> getUnfinishedTasks() const;
    // Picks local files and uploads each into the path field's folder.
    void upLoadFile();
    // Files dropped on the panel: only those of this drop are uploaded.
    void dropFiles(const QStringList &paths);
    void updateFile(const std::shared_ptr<FileManager> &task);
    void downFile(const std::shared_ptr<FileManager> &task);
    void downFolder(const QString &remotePath);
    void downloadEntryFile(const QString &name);
    // The folder downloads go to: the setting, or the default folder while it is empty.
    QString effectiveDownloadPath() const;
    // How far a folder archive may grow when unpacked.
    SftpTransfers::UnpackLimits unpackLimits;
    // What picks the files to upload; the system's file dialog unless a test puts another in.
    std::function<QStringList()> pickFiles;
    // Downloads the entry of the path field's folder into its local copy, backs the copy
    // up, opens it (mode 0 the system's default program, 1 the built-in editor) and
    // registers it for the watch loop. Files of SizeBound bytes or more are refused.
    QCoro::Task<void> _editFile(QString name, int mode);
    // Starts the program's one watch loop, which writes saved copies back.
    void startWatching();
    // What opens a copy in mode 0; the system's default program unless a test puts another
    // in.
    std::function<Result<void>(const QString &)> openDefault;

    // Raw pointer events: a row's handlers run before the listing's for the same event.
    void rowPressed(const QMouseEvent &event);
    void rowReleased(const std::shared_ptr<FileItem> &item, const QPoint &windowPosition);
    void listPressed(const QMouseEvent &event);
    void listReleased(const QPoint &windowPosition);

Q_SIGNALS:
    // Every console line of the panel, as printed.
    void printed(const QString &line);
    void downloadManagerToggled(bool shown);
    void menuOpened(QMenu *menu);
    void dialogOpened(QWidget *content);

private:
    friend class SftpWidget;

    _SftpWidgetState(SftpWidget *widget, TermLogic &logic);
    void setTermModel(std::shared_ptr<TermModel> model, bool first);
    void onCurrentPathChanged();
    // Moves a tab shown for the first time to the folder its shell started in; whether
    // the path field changed.
    bool startInShellFolder();
    // The setting "sftp_auto_follow", read at each use.
    bool followsTerminal() const;
    // A copy was written back: the listings that show its file show what the server has now.
    void showWrittenBack(const QString &localPath);
    void print(const QString &line);
    void reload(const std::shared_ptr<TermModel> &model);
    bool refreshAllowed(const QString &folder, qint64 now) const;
    QMenu *openMenu(QMenu *menu);
    void startUpload(const QString &path);
    void afterTaskStarted();
    // A task has ended done: once nothing is unfinished, the listing is reloaded and the
    // user told.
    static void taskDone(QPointer<_SftpWidgetState> state, const std::shared_ptr<TermState> &termState);
    // What a download is handed: the end above, the list dropping a task the user
    // answered with nothing to download, and who asks.
    SftpTransfers::DownloadHooks downloadHooks();

    QPointer<SftpWidget> m_widget;
    // The program's one write-back loop: it tells the panel of copies written back, and
    // holds the questions the panel's transfers and edits ask.
    QPointer<FileWatchLoop> m_watchLoop;
    std::shared_ptr<TermModel> m_termModel;
    std::unique_ptr<QObject> m_watch;
    QString m_lastRefreshFolder;
};

// The SFTP file panel, view 1 of the terminal page's side panel, for the main row's
// current tab: a tool row (path field, new folder, refresh, the transfer sheet's button)
// above the listing of the tab's remote folder. The listing and the path belong to the
// tab, so each tab keeps its own folder; the panel goes on with the next tab when it is
// handed one.
class SftpWidget : public QWidget {
    Q_OBJECT
public:
    explicit SftpWidget(std::shared_ptr<TermModel> termModel = nullptr, QWidget *parent = nullptr);
    ~SftpWidget() override;

    // A panel that is always handed the main row's current tab, as the page shows it.
    static SftpWidget *followingMainRow();
    // What the terminal controller makes the right-hand panel's SFTP view with: a panel
    // following the main row (TermLogic::setSftpPanelFactory).
    static std::function<QWidget *()> factory();

    void setTermModel(std::shared_ptr<TermModel> termModel);
    const std::shared_ptr<TermModel> &termModel() const { return m_state->termModel(); }
    _SftpWidgetState *state() const { return m_state.get(); }

    QLineEdit *pathField() const { return m_path; }
    QListView *listView() const { return m_list; }
    SftpFileListModel *listModel() const { return m_model; }
    // Where the transfer sheet's button and badge go.
    QHBoxLayout *transferSlot() const { return m_transferSlot; }
    QToolButton *transfersButton() const { return m_transfers; }
    TransferBadge *transferBadge() const { return m_badge; }
    TransferSheet *transferSheet() const { return m_sheet; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPath();

    std::unique_ptr<_SftpWidgetState> m_state;
    bool m_started = false;
    // The row under the last press, and the row a primary press may tap.
    std::shared_ptr<FileItem> m_pressedRow;
    std::shared_ptr<FileItem> m_tapCandidate;
    QLineEdit *m_path;
    QToolButton *m_newFolder;
    QToolButton *m_refresh;
    QHBoxLayout *m_transferSlot;
    QToolButton *m_transfers;
    TransferBadge *m_badge;
    TransferSheet *m_sheet;
    QListView *m_list;
    SftpFileListModel *m_model;
};

} // namespace tavrix
