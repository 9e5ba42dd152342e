#pragma once

#include "core/model/HostModel.h"
#include "core/session/TermModel.h"
#include "core/session/TermOutputBroadcast.h"
#include "platform/common/Result.h"
#include "view/desktop/term/logic/TermState.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tavrix {

class CertificateServiceLogic;
class ConfigServiceLogic;
class FileWatchLoop;
class HostServiceLogic;
class IndexState;
class SftpQuestions;
class TermPrompter;
class ZmodemFilePicker;

// The terminal controller: opens hosts in tabs, closes, switches, duplicates and splits
// them, chooses the view of the right-hand panel, keeps the terminal font and announces
// terminal output to the views. A process-wide singleton of the service container; every
// page that registers it finds the first instance with its rows intact. Runs on the UI
// thread; several openings may be under way at once, each on its own tab.
class TermLogic {
public:
    static constexpr int MainRow = 0;
    static constexpr int SplitRow = 1;
    static constexpr int PanelSwitchDelayMs = 400;

    TermLogic();
    ~TermLogic();

    void onInit();
    // Reads the setting "font_family_term": "默认" stands for the views' own families; a
    // setting not stored leaves the family as it is.
    QCoro::Task<void> loadFontFamilyTerm();
    // One event per output chunk of any tab; see TermOutputBroadcast.
    TermOutputBroadcast &onDataWritten() const { return *dataWrittenController; }

    // Opens the host in a new tab of the row (0 main, 1 split) and connects it. Everything
    // up to the first wait is done when the call returns: the tab key, the new connection
    // time and the start of its save, the tab in its row as the current one. Completes
    // with the tab when the opening has ended, connected, failed or stopped for a missing
    // key record; callers need not wait for it.
    QCoro::Task<std::shared_ptr<TermModel>> createTerm(std::shared_ptr<HostModel> host, int group);

    // Removes the tab from its row (main, then split) and closes its connection. When it
    // was its row's current tab and the row still has tabs, the oldest becomes current.
    void closeTerm(const QString &key);
    // Closes every other tab of the main row; the split row stays.
    void closeOtherTerms(const QString &key);
    // The next or previous tab of the main row, wrapping around.
    void switchToNextTerm();
    void switchToPreviousTerm();
    // Collapses the side menu and opens the tab's host again in the split row.
    void splitTerm(const QString &key);
    // Opens the tab's host again in the main row.
    void copyTerm(const QString &key);
    // Puts the address of a main-row tab's host on the clipboard.
    void copyIp(const QString &key);
    // Opens, closes or switches the right-hand panel: the open view closes, a closed panel
    // opens on the view, another view replaces the open one after the panel has closed
    // for 400 ms.
    void openRight(int index);

    // A random UUID, "&&", the host id, "_" and the host's user name.
    static QString makeTabKey(const HostModel &host);

    // The key bindings (TermLogicShortcuts.cpp). Loads the bindings stored in the setting
    // "shortcuts", or stores the defaults when there are none, then builds the key map. A
    // stored text that is not a list of bindings, or a binding on a known key with an
    // unknown name, fails and leaves the key map as it was.
    QCoro::Task<Result<void>> createShortcutsModel();
    // Builds the key map from shortcutModels; on failure the key map keeps its contents.
    Result<void> createShortcuts();
    // The key map of the bindings, in their order; a binding without a known key has no
    // entry.
    static Result<ShortcutKeyMap> generateShortcuts(const QList<ShortcutModel> &bindings);
    // A new intent for a binding name; any other name fails with "Unknown shortcut name: ".
    static Result<ShortcutIntent> getIntent(const QString &name);
    // The eleven bindings of a first start, in list order.
    static QList<ShortcutModel> defaultShortcutModels();
    // Replaces one binding, rebuilds the key map and stores the list without waiting.
    void updateShortcutModel(qsizetype index, const ShortcutModel &binding);
    // Shows the shortcut overlay in the main window, making it the first time through the
    // overlay factory; redraws it when it is shown already.
    void showShortcutOverlayWidget();
    // Makes the shortcut overlay over the main window, or nothing when there is no window.
    // The screens install it (ShortcutOverlay::factory()); without one no overlay shows.
    using OverlayFactory = std::function<QWidget *(std::shared_ptr<TermState> state)>;
    void setShortcutOverlayFactory(OverlayFactory factory);

    // Who answers the tabs' log-in questions; the screens install the desktop dialogs.
    // Without one, host keys are refused and prompts go unanswered.
    void setPrompter(std::shared_ptr<TermPrompter> prompter);
    std::shared_ptr<TermPrompter> prompter() const;
    // Where the ZMODEM transfers of "utf-8" tabs ask for folders and files; none declines.
    void setZmodemPickerFactory(std::function<std::unique_ptr<ZmodemFilePicker>(const QString &tabKey)> factory);
    // Who is asked before an SFTP download, folder download or write-back of an edited
    // copy would replace something; the screens install dialogs. Without one, what is
    // there is always kept. They go to the watch loop, and the SFTP panels ask the loop
    // they work with.
    void setSftpQuestions(std::shared_ptr<SftpQuestions> questions);
    // Makes the SFTP panel of the right-hand panel's view 1, which follows the main row's
    // current tab. The screens install it (the SFTP panel lies above the terminal page);
    // without one the view is empty.
    using SftpPanelFactory = std::function<QWidget *()>;
    void setSftpPanelFactory(SftpPanelFactory factory);
    QWidget *makeSftpPanel() const;

    // Starts the loop that writes edited copies back to their servers; the first SFTP
    // panel starts it, and every later start leaves the one loop running.
    void startWatching();
    FileWatchLoop &watchLoop() const { return *m_watchLoop; }

    const std::shared_ptr<TermState> state;
    const std::shared_ptr<HostServiceLogic> hostServiceLogic;
    const std::shared_ptr<CertificateServiceLogic> certificateServiceLogic;
    const std::shared_ptr<ConfigServiceLogic> configServiceLogic;
    const std::shared_ptr<IndexState> indexState;
    const std::shared_ptr<TermOutputBroadcast> dataWrittenController;

private:
    QCoro::Task<void> applyOpeningWidths();
    void watchTab(const std::shared_ptr<TermModel> &model);
    std::shared_ptr<TermModel> findTerm(const QString &key) const;

    std::shared_ptr<TermEnvironment> m_environment;
    OverlayFactory m_overlayFactory;
    SftpPanelFactory m_sftpPanelFactory;
    // Context of the delayed panel switch.
    QObject m_timers;
    const std::unique_ptr<FileWatchLoop> m_watchLoop;
};

} // namespace tavrix
