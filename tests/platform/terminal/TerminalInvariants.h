#pragma once

// What must hold for a terminal model whatever the remote sent, and a driver that turns
// arbitrary bytes into a session of writes, resizes, pastes, recolouring and selections.
// Shared by the random-input test and the fuzz target.

#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <vector>

namespace tavrix::testing {

// Empty when everything holds; otherwise what was found wrong.
inline QString checkInvariants(const TerminalModel &model, const TerminalController *controller, bool everyLine)
{
    const int cols = model.cols();
    const int rows = model.rows();
    const int lines = model.lineCount();
    if (cols < 1 || rows < 1)
        return QStringLiteral("size %1x%2").arg(cols).arg(rows);
    if (lines > std::max(model.maxLines(), rows))
        return QStringLiteral("%1 lines, more than %2").arg(lines).arg(model.maxLines());
    const int expectedLines = (model.isAltScreen() ? 0 : model.historySize()) + rows;
    if (lines != expectedLines)
        return QStringLiteral("%1 lines, history %2, rows %3").arg(lines).arg(model.historySize()).arg(rows);
    const QPoint cursor = model.cursorCell();
    if (cursor.x() < 0 || cursor.x() >= cols || cursor.y() < 0 || cursor.y() >= rows)
        return QStringLiteral("cursor (%1, %2) outside %3x%4").arg(cursor.x()).arg(cursor.y()).arg(cols).arg(rows);
    const TerminalPosition position = model.cursorPosition();
    if (position.line < 0 || position.line >= lines || position.line != lines - rows + cursor.y())
        return QStringLiteral("cursor on line %1 of %2").arg(position.line).arg(lines);
    if (controller) {
        if (const std::optional<TerminalRange> selection = controller->selection()) {
            if (!(selection->begin < selection->end) || selection->begin.line < 0 || selection->end.line >= lines
                || selection->begin.col < 0 || selection->end.col > cols)
                return QStringLiteral("selection (%1, %2)-(%3, %4) outside %5 lines of %6")
                    .arg(selection->begin.line)
                    .arg(selection->begin.col)
                    .arg(selection->end.line)
                    .arg(selection->end.col)
                    .arg(lines)
                    .arg(cols);
            (void)controller->selectedText();
        }
    }
    std::vector<TerminalCell> cells;
    const int from = everyLine ? 0 : std::max(0, lines - rows);
    for (int line = from; line < lines; ++line) {
        model.readLine(line, cells);
        if (int(cells.size()) != cols)
            return QStringLiteral("line %1 has %2 cells").arg(line).arg(cells.size());
        for (int col = 0; col < cols; ++col) {
            const TerminalCell &cell = cells[size_t(col)];
            if (cell.charCount > TerminalCell::MaxChars || cell.width > 2)
                return QStringLiteral("cell %1 of line %2 is malformed").arg(col).arg(line);
            if (cell.width == 0 && (col == 0 || cells[size_t(col - 1)].width != 2))
                return QStringLiteral("half of a wide character alone at %1 of line %2").arg(col).arg(line);
            const TerminalCell single = model.cell(line, col);
            if (single.width != cell.width || single.charCount != cell.charCount || !(single.style == cell.style))
                return QStringLiteral("cell %1 of line %2 reads two ways").arg(col).arg(line);
        }
        const TerminalLineText text = model.lineText(line);
        if (text.cells.size() != text.text.size())
            return QStringLiteral("line %1: %2 units, %3 cells").arg(line).arg(text.text.size()).arg(text.cells.size());
        for (qsizetype i = 0; i < text.cells.size(); ++i) {
            const int cell = text.cells[i];
            if (cell < 0 || cell >= cols || (i > 0 && cell < text.cells[i - 1]))
                return QStringLiteral("line %1: unit %2 maps to cell %3").arg(line).arg(i).arg(cell);
        }
    }
    return {};
}

// Reads the bytes as a session: each step begins with one byte that says what to do,
// most often a write of the bytes up to the next step. Small sizes keep a step cheap.
class SessionDriver {
public:
    SessionDriver()
        : m_model(20, 6, 60)
        , m_controller(&m_model)
    {
        m_model.setOutputHandler([this](QByteArrayView bytes) { m_sent += bytes.size(); });
    }

    TerminalModel &model() { return m_model; }
    TerminalController &controller() { return m_controller; }

    // Runs the whole input; returns the first broken invariant, or empty.
    QString run(const quint8 *data, size_t size)
    {
        size_t at = 0;
        // Every value is read into a local of its own: compilers evaluate a call's
        // arguments in different orders, and the same bytes must make the same session in
        // the test build and in the fuzz build.
        auto next = [&](int fallback) { return at < size ? int(data[at++]) : fallback; };
        while (at < size) {
            const int op = next(0);
            switch (op % 16) {
            case 0: {
                const int rows = 1 + next(0) % 40;
                const int cols = 1 + next(0) % 90;
                m_model.resize(cols, rows);
                break;
            }
            case 1: m_model.clear(); break;
            case 2: {
                const int row = next(0) - 10;
                const int col = next(0) - 10;
                m_model.setCursor(col, row);
                break;
            }
            case 3: {
                const int line = next(0) % (m_model.lineCount() + 2) - 1;
                const int count = next(0) % 40;
                const int col = next(0) % 100 - 5;
                m_model.setCellColors(line, col, count, TerminalColor::rgb(quint8(op), 2, 3),
                                      TerminalColor::indexed(quint8(op)));
                break;
            }
            case 4: {
                const int lines = m_model.lineCount();
                m_controller.setSelection({{next(0) % (lines + 2) - 1, next(0) % 100},
                                           {next(0) % (lines + 2) - 1, next(0) % 100}});
                break;
            }
            case 5: m_controller.selectScreen(); break;
            case 6: {
                // The length byte is read before what is left is measured.
                const size_t want = size_t(next(0) % 32);
                const size_t len = std::min(size - at, want);
                m_model.paste(QString::fromUtf8(reinterpret_cast<const char *>(data + at), qsizetype(len)));
                at += len;
                break;
            }
            case 7: {
                const int keyModifiers = next(0) & 7;
                const int key = 1 + next(0) % 14;
                m_model.keyInput(TerminalKey(key), TerminalModifiers::fromInt(keyModifiers));
                const int charModifiers = next(0) & 7;
                const int character = next(0);
                m_model.charInput(char32_t(character), TerminalModifiers::fromInt(charModifiers));
                break;
            }
            default: {
                // A write of everything up to the next byte that ends this chunk.
                const size_t want = size_t(1 + next(0) % 200);
                const size_t len = std::min(size - at, want);
                m_model.write(QByteArrayView(reinterpret_cast<const char *>(data + at), qsizetype(len)));
                at += len;
                break;
            }
            }
            if (const QString fault = checkInvariants(m_model, &m_controller, false); !fault.isEmpty())
                return fault;
        }
        (void)m_model.bufferText();
        (void)m_model.takeDamage();
        return checkInvariants(m_model, &m_controller, true);
    }

private:
    TerminalModel m_model;
    TerminalController m_controller;
    qint64 m_sent = 0;
};

} // namespace tavrix::testing
