#include "NoteDocumentDisposal.h"

#include <QCoreApplication>
#include <QFont>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextFormat>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <list>
#include <memory>

namespace tavrix {

namespace {

// The fonts a laid-out document's text was shaped with. Qt keeps font engines and the
// FreeType faces under them in tables of the thread that made them: an engine whose last
// reference goes on another thread is freed in that thread's tables and leaves the
// window thread's pointing at freed memory (a crash at exit, or a corrupted heap). Held
// here, the last references stay on the window's thread.
QList<QFont> fontsOf(const QTextDocument &document)
{
    QList<QFont> fonts{document.defaultFont()};
    const QList<QTextFormat> formats = document.allFormats();
    for (const QTextFormat &format : formats) {
        if (format.isCharFormat())
            fonts.append(format.toCharFormat().font());
    }
    return fonts;
}

// An object that lives on the disposal thread, for what is sent there to run in.
QObject *disposer()
{
    static QObject *const object = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("Note document disposal"));
        thread->start(QThread::LowestPriority);
        auto *o = new QObject;
        o->moveToThread(thread);
        return o;
    }();
    return object;
}

// Each laid-out block keeps the engines it last shaped with, some of them made for the
// screen the text was drawn on and held by nothing else; they are let go here.
void dropEngines(const QTextDocument &document)
{
    const QFont plain;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (QTextLayout *layout = block.layout())
            layout->setFont(plain);
    }
}

// The fonts of documents sent away, held on the window's thread until their document is
// gone and let go there, a second or so later. Never destroyed: what is still held when
// the program ends stays held, since the disposal thread may outlive the application.
struct HeldFonts {
    QList<QFont> fonts;
    // Set on the disposal thread, which sees nothing else of this.
    std::shared_ptr<std::atomic<bool>> documentGone = std::make_shared<std::atomic<bool>>(false);
};

std::list<HeldFonts> &heldFonts()
{
    static auto *const held = new std::list<HeldFonts>;
    return *held;
}

// Lets go of the fonts whose document is gone; while any are held, looks again in a second.
void letGoOfFontsOfGoneDocuments()
{
    static bool looking = false;
    heldFonts().remove_if([](const HeldFonts &held) { return held.documentGone->load(); });
    if (heldFonts().empty() || looking)
        return;
    looking = true;
    QTimer::singleShot(1000, qApp, [] {
        looking = false;
        letGoOfFontsOfGoneDocuments();
    });
}

} // namespace

void disposeOnAnotherThread(QTextDocument *document)
{
    HeldFonts held;
    held.fonts = fontsOf(*document);
    dropEngines(*document);
    std::shared_ptr<std::atomic<bool>> gone = held.documentGone;
    heldFonts().push_back(std::move(held));
    QObject *const there = disposer();
    document->setParent(nullptr);
    document->moveToThread(there->thread());
    QMetaObject::invokeMethod(
        there,
        [document, gone] {
            delete document;
            gone->store(true);
        },
        Qt::QueuedConnection);
    letGoOfFontsOfGoneDocuments();
}

} // namespace tavrix
