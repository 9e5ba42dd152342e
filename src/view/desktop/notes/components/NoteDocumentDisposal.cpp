#include "NoteDocumentDisposal.h"

#include <QTextDocument>
#include <QThread>

namespace tavrix {

void disposeOnAnotherThread(QTextDocument *document)
{
    static QThread *const thread = [] {
        auto *t = new QThread;
        t->setObjectName(QStringLiteral("Note document disposal"));
        t->start(QThread::LowestPriority);
        return t;
    }();
    document->setParent(nullptr);
    document->moveToThread(thread);
    document->deleteLater();
}

} // namespace tavrix
