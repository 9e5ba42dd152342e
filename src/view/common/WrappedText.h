#pragma once

#include <QTextEdit>

namespace tavrix {

// A read-only, selectable plain text that breaks anywhere, not only between words: for
// long unbroken strings such as key fingerprints, which a word-wrapping label can neither
// break nor show whole in a narrow box. Its height follows its width, so a layout with a
// fixed width gives it all the lines it needs.
class WrappedText : public QTextEdit {
    Q_OBJECT
public:
    explicit WrappedText(const QString &text, QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    // Whether every line is inside the visible area at the current size, whole in width
    // and height.
    bool showsAll() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace tavrix
