#pragma once

#include "platform/terminal/TerminalTypes.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace tavrix {

class TerminalModel;

// The selection of one terminal. It is held as anchors, so it stays on its text while
// new lines push it up the history; once its start has been dropped from the history
// the selection begins at the oldest kept line, and once all of it is gone there is no
// selection. Switching screens or clearing the buffer ends it. Owned by the tab, beside
// its model.
class TerminalController : public QObject {
    Q_OBJECT
public:
    explicit TerminalController(TerminalModel *model, QObject *parent = nullptr);

    TerminalModel *model() const { return m_model; }

    void setSelection(const TerminalRange &range);
    void clearSelection();
    // Where the selection is now, in buffer positions; nullopt without one.
    std::optional<TerminalRange> selection() const;
    bool hasSelection() const { return selection().has_value(); }
    QString selectedText() const;
    // What copying takes: the selection's text, or the whole buffer (history and screen)
    // without a selection.
    QString copyText() const;
    // The selection's text, or the fallback without a selection.
    QString selectedTextOr(const QString &fallback) const;
    // The screenful at the bottom of the buffer: from column 0 of the first screen row to
    // the end of the last line; the history is not included.
    void selectScreen();

Q_SIGNALS:
    void selectionChanged();

private:
    QPointer<TerminalModel> m_model;
    std::optional<TerminalAnchor> m_begin;
    std::optional<TerminalAnchor> m_end;
};

} // namespace tavrix
