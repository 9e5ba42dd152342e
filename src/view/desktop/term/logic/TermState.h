#pragma once

#include "core/model/config_models/ShortcutModel.h"
#include "core/session/TermModel.h"
#include "core/session/TermRow.h"
#include "core/reactive/Observable.h"
#include "view/desktop/term/intent/ShortcutKeyMap.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace tavrix {

// What the terminal page shows: the tabs in the main row (group 0) and the split row
// (group 1), each with its current tab, the right-hand panel and the terminal font.
// While a row has tabs its current key is one of them; a row that has become empty keeps
// the key of its last tab, which views read as "no current tab". Owned by TermLogic.
class TermState {
public:
    static constexpr double RightPanelOpenWidth = 300;

    TermRow terms;
    TermRow splitTerms;
    Observable<QString> currentKey;
    Observable<QString> splitCurrentKey;
    // 0 closed, 300 open.
    Observable<double> rightPanelWidth{0};
    // 0 server monitoring, 1 SFTP files, 2 command snippets.
    Observable<int> rightPanelIndex{0};
    // Empty: the terminal views' own list of monospace families.
    Observable<QString> fontFamilyTerm;
    // SFTP transfer tasks of all tabs.
    ObservableList<std::shared_ptr<FileManager>> fileManagers;
    // The key bindings in stored order, and the key map the terminal views take from them.
    ObservableList<ShortcutModel> shortcutModels;
    Observable<ShortcutKeyMap> shortcutMap;
    // The shortcut overlay: made when first shown, then kept in the window for the life of
    // the process and hidden by height 0. Its redraw and the widget that takes its focus
    // are set once it has been drawn.
    QPointer<QWidget> shortcutOverlay;
    std::function<void()> shortcutOverlaySetState;
    Observable<double> shortcutOverlayHeight{0.6 * overlayScreenHeight()};
    QPointer<QWidget> shortcutFocusNode;
    // Remote files open for editing in local copies.
    ObservableList<std::shared_ptr<WatchFiles>> watchFiles;

    TermRow &row(int group) { return group == 1 ? splitTerms : terms; }
    Observable<QString> &rowCurrentKey(int group) { return group == 1 ? splitCurrentKey : currentKey; }
    // The main row's current tab, or null when it has none.
    std::shared_ptr<TermModel> currentTerm() const { return terms.value(currentKey.value()); }

    // The height the shortcut overlay measures against: the main window's, or the primary
    // screen's before there is a window.
    static double overlayScreenHeight();
    // The height of the window the overlay is shown in; overlayScreenHeight() without one.
    static double overlayWindowHeight(const QWidget *overlay);
};

} // namespace tavrix
