#pragma once

#include "core/model/config_models/ShortcutModel.h"

#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QScrollArea>

#include <memory>

namespace tavrix {

class TermLogic;

namespace shortcut_editor {

// A key box: shows a binding's key and, while it has the focus, records the next key
// pressed. It takes every key event while focused, so Tab or Escape never move the focus
// or reach another control.
class KeyBox : public QWidget {
    Q_OBJECT
public:
    explicit KeyBox(QWidget *parent = nullptr);

    void setKey(const QString &targetKey);
    // The text shown: the key upper-cased, "None" for no key.
    QString shownText() const { return m_text; }
    QSize sizeHint() const override { return {120, 36}; }

Q_SIGNALS:
    void keyRecorded(const QString &label);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_text;
};

// One binding: the Ctrl, Shift and Alt buttons, the key box and the description below.
class ShortcutCell : public QWidget {
    Q_OBJECT
public:
    ShortcutCell(qsizetype index, QWidget *parent);

    void setBinding(const ShortcutModel &binding);
    const ShortcutModel &binding() const { return m_binding; }
    qsizetype index() const { return m_index; }
    QPushButton *ctrlButton() const { return m_ctrl; }
    QPushButton *shiftButton() const { return m_shift; }
    QPushButton *altButton() const { return m_alt; }
    KeyBox *keyBox() const { return m_key; }

Q_SIGNALS:
    // The binding the user made of this cell's binding.
    void edited(qsizetype index, const ShortcutModel &binding);

private:
    QPushButton *modifierButton(const QString &text);

    qsizetype m_index;
    ShortcutModel m_binding;
    QPushButton *m_ctrl;
    QPushButton *m_shift;
    QPushButton *m_alt;
    KeyBox *m_key;
    QLabel *m_description;
};

} // namespace shortcut_editor

// The key editor: the terminal's key bindings in a grid of two columns, each cell four
// times as wide as high, in list order. The modifier buttons toggle one modifier, the key
// box records a key; every edit goes through TermLogic::updateShortcutModel. It shows the
// bindings as they were at its last refresh().
class ShortcutWidget : public QScrollArea {
    Q_OBJECT
public:
    explicit ShortcutWidget(QWidget *parent = nullptr);

    // Shows the bindings as they are now. Cells are updated in place, so a refresh from
    // inside a cell's own key or click handler is safe; a key box loses its focus, and has
    // to be clicked again before it records another key.
    void refresh();
    const QList<shortcut_editor::ShortcutCell *> &cells() const { return m_cells; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutCells();

    std::shared_ptr<TermLogic> m_logic;
    QWidget *m_grid;
    QList<shortcut_editor::ShortcutCell *> m_cells;
};

} // namespace tavrix
