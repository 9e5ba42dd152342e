#pragma once

#include "core/logic/LogicTestFixture.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/desktop/index/IndexPage.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace tavrix::test {

// The notes pages as the program shows them: a window of the given width over a fresh
// record store, the notes' and their groups' boxes open, the index page filling it.
inline void openNotesWindow(LogicTestFixture &fixture, std::unique_ptr<QWidget> &window, IndexPage *&index,
                            int width)
{
    QVERIFY(fixture.start());
    window = std::make_unique<QWidget>();
    window->resize(width, 800);
    AppContext::setMainWindow(window.get());
    TVX_OK(ServiceContainer::instance().ensure<NotesServiceLogic>()->initBox());
    TVX_OK(ServiceContainer::instance().ensure<NoteGroupsServiceLogic>()->initBox());
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    index = new IndexPage(new QLabel(QStringLiteral("menu")));
    layout->addWidget(index);
    window->show();
}

inline void closeNotesWindow(LogicTestFixture &fixture, std::unique_ptr<QWidget> &window, IndexPage *&index)
{
    window.reset();
    index = nullptr;
    fixture.stop();
}

} // namespace tavrix::test
