#include "view/desktop/term/editor/QsciHeaders.h"
#include "view/desktop/term/editor/ScintillaIdleHold.h"

#include <QTest>

#include <memory>
#include <optional>

using namespace tavrix;

class tst_ScintillaIdleHold : public QObject {
    Q_OBJECT

    // Where the last line starts on screen, and how many lines it takes: what the editor
    // has wrapped of the text so far.
    static long displayLines(QsciScintilla &editor)
    {
        const long last = editor.lines() - 1;
        return editor.SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, last)
             + editor.SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, last);
    }

    // An editor in view whose long lines are wrapped in view, the rest left to wrap
    // between events.
    static std::unique_ptr<QsciScintilla> wrappingEditor()
    {
        auto editor = std::make_unique<QsciScintilla>();
        editor->resize(500, 300);
        QString text;
        for (int n = 0; n < 20000; ++n)
            text += QStringLiteral("line %1 ").arg(n) + QStringLiteral("words ").repeated(20) + QLatin1Char('\n');
        editor->setText(text);
        editor->setWrapMode(QsciScintilla::WrapWord);
        editor->show();
        return editor;
    }

private Q_SLOTS:
    // While held, the lines out of view stay as they are however many events pass, the
    // lines in view wrap as they are painted, and typing goes on; let go, the editor
    // wraps the rest by itself.
    void holdsTheWrappingOutOfViewUntilLetGo()
    {
        const std::unique_ptr<QsciScintilla> editor = wrappingEditor();
        std::optional<ScintillaIdleHold> hold(std::in_place);
        QVERIFY(ScintillaIdleHold::holding());
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        const long held = displayLines(*editor);
        for (int i = 0; i < 200; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(displayLines(*editor), held);
        QVERIFY(editor->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 0L) > 1);
        editor->setCursorPosition(0, 0);
        QTest::keyClicks(editor.get(), QStringLiteral("typed "));
        QVERIFY(editor->text(0).startsWith(QStringLiteral("typed line 0")));

        hold.reset();
        QVERIFY(!ScintillaIdleHold::holding());
        // Every line but the last, empty one takes at least two on screen once all are
        // wrapped.
        QTRY_VERIFY_WITH_TIMEOUT(displayLines(*editor) >= 2 * (editor->lines() - 1), 60000);
    }

    // Holders nest: the wrapping goes on only when the last one goes.
    void theLastHolderLetsGo()
    {
        const std::unique_ptr<QsciScintilla> editor = wrappingEditor();
        std::optional<ScintillaIdleHold> outer(std::in_place);
        std::optional<ScintillaIdleHold> inner(std::in_place);
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        const long held = displayLines(*editor);
        inner.reset();
        QVERIFY(ScintillaIdleHold::holding());
        for (int i = 0; i < 200; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(displayLines(*editor), held);
        outer.reset();
        QTRY_VERIFY_WITH_TIMEOUT(displayLines(*editor) > held, 60000);
    }
};

QTEST_MAIN(tst_ScintillaIdleHold)
#include "tst_scintillaidlehold.moc"
