#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tavrix {

class BlurredDialog;
class CaptionButtons;
class WindowFrame;

// The root page and the main window itself: frameless, it draws its own frame around the
// inner navigation page (drag strip, resize border, caption buttons) and intercepts every
// close request to ask "确定要退出Tavrix吗？" first.
class HomePage : public QWidget {
    Q_OBJECT
public:
    // Runs before the process ends on "确定": the upload before quitting when the settings
    // ask for one. Whatever it does, the process then ends with code 0.
    using QuitPreparation = std::function<QCoro::Task<void>()>;

    explicit HomePage(QWidget *content, QWidget *parent = nullptr);
    // Puts the content in, under the caption buttons. Content made as a child of this page
    // is not moved: moving a finished tree of widgets restyles every one of them.
    void setContent(QWidget *content);

    void setQuitPreparation(QuitPreparation preparation) { m_prepareQuit = std::move(preparation); }
    void setDarkCaption(bool dark);

    CaptionButtons *caption() const { return m_caption; }
    QWidget *content() const { return m_content; }
    // The confirmation dialogs now open (a second close request opens a second one).
    QList<BlurredDialog *> openConfirmations() const;

    // Starts the quit sequence as the confirmation's "确定" does.
    QCoro::Task<void> quit();

    void setVisible(bool visible) override;

Q_SIGNALS:
    void quitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showCloseConfirmation();

    QWidget *m_content;
    CaptionButtons *m_caption;
    WindowFrame *m_frame;
    QuitPreparation m_prepareQuit;
    QList<QPointer<BlurredDialog>> m_confirmations;
    bool m_quitting = false;
};

} // namespace tavrix
