#pragma once

#include <QPropertyAnimation>
#include <QWidget>

#include <memory>

class QLineEdit;
class QToolButton;

namespace tavrix {

class TermState;

// The first control of the terminal page's status bar: a round button that opens into a
// command field; a command entered there goes, as one line, to every open terminal tab
// of both rows. Starts collapsed with each new status bar; folds back when the field
// loses the focus while empty.
class ExpandableInputBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal openness READ openness WRITE setOpenness)
public:
    static constexpr int BoxHeight = 35;
    static constexpr int CollapsedWidth = 42;
    static constexpr int ExpandedWidth = 450;
    static constexpr int AnimationMs = 300;
    static constexpr int ClearDelayMs = 100;

    // Uses the state of the registered terminal controller.
    explicit ExpandableInputBox(QWidget *parent = nullptr);
    ExpandableInputBox(std::shared_ptr<TermState> termState, QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    QLineEdit *field() const { return m_field; }
    QToolButton *sendButton() const { return m_send; }

    // Sends the field's text to every tab, main row first, each row in opening order;
    // empties the field and gives it the focus again a moment later.
    void sendAllIterm();
    // The paste of one line into every tab: "\r\n" becomes "\n" and one "\n" ends it.
    static void sendToAll(const TermState &state, const QString &text);

    // 0 collapsed, 1 expanded; width and corner radius follow it.
    qreal openness() const { return m_openness; }
    void setOpenness(qreal openness);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void expand();
    void collapse();
    void animateTo(qreal openness);
    qreal cornerRadius() const;

    std::shared_ptr<TermState> m_termState;
    bool m_expanded = false;
    qreal m_openness = 0;
    QLineEdit *m_field;
    QToolButton *m_send;
    QPropertyAnimation m_animation;
};

} // namespace tavrix
