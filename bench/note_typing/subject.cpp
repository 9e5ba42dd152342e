// The program under the typing benchmark: the whole program, with one note stored before
// it starts, opened in the editor of its kind. The driver sends it commands on standard
// input, one a line, and it answers on standard output:
//   (at start)     ready WINDOW                       the window's X id, once the editor
//                  open CALL STALL SETTLED             has settled; the opening's figures
//   caret start|middle|end  band X Y W H              the caret moved there, in view; the
//                                                      band of screen where a key shows
//   lag            lag MS                              from the last change of the source to
//                                                      the preview showing it (-1: not yet)
//   paste MB       paste CALL STALL SHOWN SETTLED      MB of one paragraph, or with "5" the
//                                                      5 MB note, pasted at the end
//   leave          leave CALL STALL SETTLED            the back arrow, until the grid is back
//   idle MS        idle STALL                          the longest gap of an idle window
// CALL is how long the call itself held the window, STALL the longest gap between two
// ticks of a 2 ms timer on the window's thread from the call until the work settled,
// SHOWN when the preview showed what was pasted; all in milliseconds.
//   bench_note_typing_subject md-small|md-big|rich-small|rich-big
// Run it in a home folder of its own (the benchmark driver sees to that).

#include "NoteSamples.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "core/model/note/NoteModel.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStore.h"
#include "core/storage/RecordStoreHelper.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/notes/NotesPage.h"
#include "view/desktop/notes/components/MarkdownPreview.h"
#include "view/desktop/notes/components/NoteEditorMarkdownPage.h"
#include "view/desktop/notes/components/NoteEditorPage.h"
#include "view/desktop/notes/components/NoteRichTextEdit.h"
#include "view/desktop/term/editor/QsciHeaders.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace tavrix;

const QString NoteId = QStringLiteral("bench-note");
constexpr int BigMarkdownLines = 52325;

bool seed(const QString &kind)
{
    AdapterRegistry registry;
    if (!registerRecordAdapters(registry))
        return false;
    RecordStore store(RecordStoreHelper::dataFolder(), registry);
    auto box = QCoro::waitFor(store.openBox<NoteModel>(QStringLiteral("notes")));
    if (!box)
        return false;
    auto note = std::make_shared<NoteModel>();
    note->id = NoteId;
    note->title = kind;
    note->createdAt = note->updatedAt = QDateTime::currentDateTime();
    if (kind.startsWith(QLatin1String("md"))) {
        note->type = NoteModel::Markdown;
        note->content = note->plainText = bench::sampleMarkdown(kind == QLatin1String("md-big") ? BigMarkdownLines : 30);
    } else {
        note->type = NoteModel::RichText;
        note->content = bench::sampleRichText(kind == QLatin1String("rich-big") ? 2 * 1024 * 1024 : 2500);
        note->plainText = QStringLiteral("bench");
    }
    std::fprintf(stderr, "subject: %s note of %lld bytes\n", qPrintable(kind), qlonglong(note->content.toUtf8().size()));
    return QCoro::waitFor(box->put(NoteId, note)).ok();
}

// The longest gap between two ticks of a short timer on the window's thread since reset().
class StallProbe : public QObject {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_last.nsecsElapsed() / 1e6);
            m_last.restart();
        });
        m_last.start();
        m_timer.start();
    }
    void reset()
    {
        m_longest = 0;
        m_last.restart();
    }
    // The gap under way counts too: a call that has not returned yet is a stall.
    double longest() const { return std::max(m_longest, m_last.nsecsElapsed() / 1e6); }

private:
    QTimer m_timer;
    QElapsedTimer m_last;
    double m_longest = 0;
};

class Driver : public QObject {
public:
    Driver(StartUp &startUp)
        : m_startUp(startUp)
    {
    }
    bool start();

private:
    void onCommand();
    void run(const QByteArray &command);
    void reply(const QByteArray &line)
    {
        std::fputs(line.constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    bool openNote(double *call, double *settled);
    // Turns the event loop until done() holds and then quietMs more, at most limitMs.
    void settle(const std::function<bool()> &done, int quietMs, int limitMs);
    // The same without a loop of its own (what the window defers for deletion needs the
    // main loop): finish() runs once done() has held for quietMs.
    void after(std::function<bool()> done, int quietMs, std::function<void()> finish);
    QRect caretBand() const;

    StartUp &m_startUp;
    QWidget *m_home = nullptr;
    StallProbe m_probe;
    QSocketNotifier *m_input = nullptr;
    QByteArray m_pending;
    QPointer<NoteEditorMarkdownPage> m_markdown;
    QPointer<NoteEditorPage> m_rich;
    QElapsedTimer m_clock;
    QTimer m_poll;
    std::function<bool()> m_done;
    std::function<void()> m_finish;
    int m_quietMs = 0;
    QElapsedTimer m_waited;
    QElapsedTimer m_quiet;
    bool m_reached = false;
    qint64 m_lastChange = -1;
    qint64 m_lastCurrent = -1;
};

bool Driver::start()
{
    m_clock.start();
    m_home = m_startUp.app()->homePage();
    m_home->move(0, 0);
    m_home->resize(1400, 900);
    ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/note"));
    if (!QTest::qWaitFor([this] { return m_home->findChild<NotesPage *>() != nullptr; }, 20000))
        return false;
    auto logic = ServiceContainer::instance().ensure<notes_page::NotesLogic>();
    if (!QTest::qWaitFor([&] { return logic->notesServiceLogic->getNoteById(NoteId) != nullptr; }, 60000))
        return false;
    m_home->activateWindow();
    m_home->raise();
    QTest::qWait(1000);
    double call = 0;
    double settled = 0;
    m_probe.reset();
    if (!openNote(&call, &settled))
        return false;
    const double stall = m_probe.longest();
    reply(QByteArray("ready ") + QByteArray::number(qulonglong(m_home->winId())));
    reply(QByteArray("open ") + QByteArray::number(call, 'f', 1) + ' ' + QByteArray::number(stall, 'f', 1) + ' '
          + QByteArray::number(settled, 'f', 1));
    m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_input, &QSocketNotifier::activated, this, &Driver::onCommand);
    return true;
}

bool Driver::openNote(double *call, double *settled)
{
    auto logic = ServiceContainer::instance().ensure<notes_page::NotesLogic>();
    const std::shared_ptr<NoteModel> note = logic->notesServiceLogic->getNoteById(NoteId);
    QElapsedTimer clock;
    clock.start();
    logic->openEditor(note);
    *call = clock.nsecsElapsed() / 1e6;
    if (note->type == NoteModel::Markdown) {
        if (!QTest::qWaitFor([&] { return (m_markdown = m_home->findChild<NoteEditorMarkdownPage *>()) != nullptr; }, 60000))
            return false;
        QsciScintilla *source = m_markdown->sourceEditor();
        // A caret that blinks would change pixels by itself.
        source->SendScintilla(QsciScintillaBase::SCI_SETCARETPERIOD, 0UL);
        source->setFocus();
        connect(source, &QsciScintilla::textChanged, this, [this] {
            m_lastChange = m_clock.elapsed();
            m_lastCurrent = -1;
        });
        MarkdownPreview *preview = m_markdown->preview();
        connect(preview, &MarkdownPreview::rendered, this, [this, preview] {
            if (!preview->isRendering() && m_lastCurrent < 0)
                m_lastCurrent = m_clock.elapsed();
        });
        settle([preview] { return !preview->isRendering(); }, 1000, 300000);
    } else {
        if (!QTest::qWaitFor([&] { return (m_rich = m_home->findChild<NoteEditorPage *>()) != nullptr; }, 120000))
            return false;
        m_rich->editor()->setFocus();
        settle([] { return true; }, 1500, 300000);
    }
    *settled = clock.nsecsElapsed() / 1e6;
    return true;
}

void Driver::settle(const std::function<bool()> &done, int quietMs, int limitMs)
{
    // A loop of its own that sleeps between events: spinning would take the core from
    // the render thread, and what the window defers for deletion goes too.
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    bool reached = false;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    connect(&check, &QTimer::timeout, &loop, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (total.elapsed() >= limitMs) {
            loop.quit();
            return;
        }
        if (!reached && done()) {
            reached = true;
            quiet.start();
        }
        if (reached && quiet.elapsed() >= quietMs)
            loop.quit();
    });
    check.start();
    loop.exec();
}

void Driver::after(std::function<bool()> done, int quietMs, std::function<void()> finish)
{
    m_done = std::move(done);
    m_finish = std::move(finish);
    m_quietMs = quietMs;
    m_reached = false;
    m_waited.start();
    if (!m_poll.isActive()) {
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (!m_done)
                return;
            if (!m_reached && (m_done() || m_waited.elapsed() > 300000)) {
                m_reached = true;
                m_quiet.start();
            }
            if (m_reached && m_quiet.elapsed() >= m_quietMs) {
                m_done = nullptr;
                const std::function<void()> finish = std::exchange(m_finish, nullptr);
                finish();
            }
        });
        m_poll.start();
    }
}

QRect Driver::caretBand() const
{
    if (m_markdown) {
        QsciScintilla *source = m_markdown->sourceEditor();
        const long pos = source->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        const int y = int(source->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos));
        const int h = int(source->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
        QWidget *view = source->viewport();
        const int top = std::max(0, y - h);
        return {view->mapToGlobal(QPoint(0, top)), QSize(view->width(), std::min(3 * h, view->height() - top))};
    }
    NoteRichTextEdit *edit = m_rich->editor();
    const QRect caret = edit->cursorRect();
    QWidget *view = edit->viewport();
    const int top = std::max(0, caret.top() - caret.height());
    return {view->mapToGlobal(QPoint(0, top)), QSize(view->width(), std::min(3 * caret.height(), view->height() - top))};
}

void Driver::onCommand()
{
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
        m_input->setEnabled(false);
        QCoreApplication::exit(0);
        return;
    }
    m_pending.append(buffer, got);
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray command = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        run(command);
    }
}

void Driver::run(const QByteArray &command)
{
    const QList<QByteArray> words = command.split(' ');
    const QByteArray &verb = words.value(0);
    if (verb == "caret") {
        const QByteArray where = words.value(1);
        if (m_markdown) {
            QsciScintilla *source = m_markdown->sourceEditor();
            const int last = source->lines() - 1;
            const int line = where == "start" ? 0 : where == "middle" ? last / 2
                                                                      : last;
            source->setCursorPosition(line, where == "end" ? int(source->text(line).toUtf8().size()) : 0);
            source->ensureCursorVisible();
        } else {
            NoteRichTextEdit *edit = m_rich->editor();
            QTextCursor cursor(edit->document());
            if (where == "middle")
                cursor.setPosition(edit->document()->characterCount() / 2);
            else if (where == "end")
                cursor.movePosition(QTextCursor::End);
            edit->setTextCursor(cursor);
            edit->ensureCursorVisible();
        }
        after([] { return true; }, 500, [this] {
            const QRect band = caretBand();
            reply(QStringLiteral("band %1 %2 %3 %4").arg(band.x()).arg(band.y()).arg(band.width()).arg(band.height()).toLatin1()); });
    } else if (verb == "lag") {
        const qint64 lag = m_lastCurrent >= 0 && m_lastChange >= 0 ? m_lastCurrent - m_lastChange : -1;
        reply("lag " + QByteArray::number(lag));
    } else if (verb == "idle") {
        m_probe.reset();
        after([] { return true; }, words.value(1).toInt(), [this] { reply("idle " + QByteArray::number(m_probe.longest(), 'f', 1)); });
    } else if (verb == "paste" && m_markdown) {
        const QString text = words.value(1) == "5" ? bench::sampleMarkdown(BigMarkdownLines)
                                                   : bench::longParagraph(qsizetype(words.value(1).toInt()) * 1024 * 1024);
        QApplication::clipboard()->setText(text);
        QsciScintilla *source = m_markdown->sourceEditor();
        const int last = source->lines() - 1;
        source->setCursorPosition(last, int(source->text(last).toUtf8().size()));
        after([] { return true; }, 300, [this, source] {
            m_probe.reset();
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            const qint64 pasted = m_clock.elapsed();
            // As the keyboard pastes.
            QTest::keyClick(source, Qt::Key_V, Qt::ControlModifier);
            const double call = clock->nsecsElapsed() / 1e6;
            after([this] { return m_lastCurrent >= 0; }, 1000, [this, clock, call, pasted] {
                const double shown = double(m_lastCurrent - pasted);
                reply("paste " + QByteArray::number(call, 'f', 1) + ' ' + QByteArray::number(m_probe.longest(), 'f', 1) + ' '
                      + QByteArray::number(shown, 'f', 1) + ' ' + QByteArray::number(clock->nsecsElapsed() / 1e6 - 1000, 'f', 1));
            }); });
    } else if (verb == "leave") {
        m_probe.reset();
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        if (m_markdown)
            m_markdown->backButton()->click();
        else
            m_rich->backButton()->click();
        const double call = clock->nsecsElapsed() / 1e6;
        after([this] { return !m_markdown && !m_rich; }, 1000, [this, clock, call] { reply("leave " + QByteArray::number(call, 'f', 1) + ' ' + QByteArray::number(m_probe.longest(), 'f', 1) + ' '
                                                                                           + QByteArray::number(clock->nsecsElapsed() / 1e6 - 1000, 'f', 1)); });
    } else {
        reply("unknown " + command);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    tavrix::Application app(argc, argv);
    tavrix::Application::setApplicationName(QStringLiteral("Tavrix"));
    tavrix::Application::setOrganizationName(QStringLiteral("Tavrix"));
    // A caret that blinks would change pixels by itself.
    QApplication::setCursorFlashTime(0);
    if (argc < 2 || !seed(QString::fromLocal8Bit(argv[1])))
        return 2;
    tavrix::StartUp startUp;
    startUp.setMessenger([](const QString &text) { qWarning().noquote() << text; });
    Driver driver(startUp);
    QTimer::singleShot(0, &app, [&] {
        QCoro::connect(startUp.run(), qApp, [&](int code) {
            if (code != 0)
                QCoreApplication::exit(code);
            else if (!driver.start())
                QCoreApplication::exit(5);
        });
    });
    return app.exec();
}
