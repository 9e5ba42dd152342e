#pragma once

#include <QLabel>

namespace tavrix {

// One line of text cut with an ellipsis to the width it gets; optionally the whole text
// as its tooltip. It asks for no width of its own, so cells share a row evenly.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, bool tooltip, QWidget *parent = nullptr);

    QString fullText() const { return m_fullText; }
    void setFullText(const QString &text);

    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override { return QSize(0, QLabel::sizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_fullText;
    bool m_tooltip;
};

} // namespace tavrix
