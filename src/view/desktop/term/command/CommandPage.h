#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tavrix {

class BlurredDialog;
class CommandMarketLogic;
class CommandMarketState;
class CommandModel;
class CommandServiceLogic;
class CommandViewState;
class UserServiceLogic;

// The command snippets panel, view 2 of the terminal page's side panel: the folders and
// the snippets of the folder shown, the back row inside a folder, and the item menu of a
// snippet (edit, delete, share). It stores nothing; what it shares with its dialogs lives
// in CommandLogic's view state, so it reopens in the folder it showed last.
class CommandPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int MenuItemHeight = 48;

    explicit CommandPage(QWidget *parent = nullptr);
    ~CommandPage() override;

    // The editor for a new snippet, as the header's button opens it.
    BlurredDialog *openCreate();
    // The snippet's item menu at the window position.
    QMenu *_commandClickPopUp(const std::shared_ptr<CommandModel> &command, QPoint windowPosition);
    // Signed out: the toast, nothing else. Otherwise delete, fetch the folder shown, tell
    // the market, each awaited in turn.
    void deleteCommand(const std::shared_ptr<CommandModel> &command);
    // The share flow: sign-in test, confirmation, category dialog.
    BlurredDialog *_shareConfirmDialog(const std::shared_ptr<CommandModel> &command);
    BlurredDialog *_showCommandClassDialog(const std::shared_ptr<CommandModel> &command);

    bool isRightClick() const { return m_isRightClick; }
    std::optional<QPoint> tapPosition() const { return m_tapPosition; }
    QColor dialogColor() const { return m_dialogColor; }

Q_SIGNALS:
    void menuOpened(QMenu *menu);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QWidget *folderRow(int index);
    QWidget *snippetRow(int index);
    void openFolder(const QString &id, const QString &name);
    void backToRoot();
    void openSend(const std::shared_ptr<CommandModel> &command);
    void openEdit(const std::shared_ptr<CommandModel> &command);

    std::shared_ptr<CommandServiceLogic> m_commandServiceLogic;
    std::shared_ptr<CommandViewState> m_viewState;
    std::shared_ptr<UserServiceLogic> m_userServiceLogic;
    bool m_isRightClick = false;
    std::optional<QPoint> m_tapPosition;
    QColor m_dialogColor{20, 23, 24};
    std::shared_ptr<CommandMarketLogic> m_commandMarketLogic;
    std::shared_ptr<CommandMarketState> m_commandMarketState;

    QWidget *m_backRow = nullptr;
    QLabel *m_backTitle = nullptr;
    QStackedWidget *m_content = nullptr;
    QVBoxLayout *m_folderRows = nullptr;
    QVBoxLayout *m_snippetRows = nullptr;
    bool m_rebuildPending = false;
};

} // namespace tavrix
