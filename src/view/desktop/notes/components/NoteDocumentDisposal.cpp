#include "NoteDocumentDisposal.h"

#include <QCoreApplication>
#include <QFont>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextFormat>
#include <QThread>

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
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (QTextLayout *layout = block.layout())
            layout->setFont(QFont());
    }
}

} // namespace

void disposeOnAnotherThread(QTextDocument *document)
{
    auto fonts = std::make_shared<QList<QFont>>(fontsOf(*document));
    dropEngines(*document);
    QObject *const there = disposer();
    document->setParent(nullptr);
    document->moveToThread(there->thread());
    QMetaObject::invokeMethod(
        there,
        [document, fonts]() mutable {
            delete document;
            // The fonts go back to be let go where they were made.
            QMetaObject::invokeMethod(
                qApp, [held = std::move(fonts)] { held->clear(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace tavrix
