#include "core/logic/ai/AiLogic.h"
#include "core/reactive/ServiceContainer.h"

#include <QtTest>

using namespace tavrix;

class TestAiLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneInstanceAndEmptyAtStart()
    {
        ServiceContainer::instance().clear();
        const auto first = ServiceContainer::instance().ensure<AiLogic>();
        QCOMPARE(first->state->question.value(), QString());
        QCOMPARE(ServiceContainer::instance().ensure<AiLogic>(), first);
        ServiceContainer::instance().clear();
    }

    // Listeners see each question, also the same one twice, and the state ends empty.
    void askHandsOverEachQuestionAndResets()
    {
        AiLogic logic;
        QStringList seen;
        QObject::connect(&logic.state->question, &ObservableBase::changed, &logic.state->question,
                         [&] { seen.append(logic.state->question.value()); });
        logic.ask(QStringLiteral("ls -la"));
        logic.ask(QStringLiteral("ls -la"));
        QCOMPARE(seen, (QStringList{QStringLiteral("ls -la"), QString(), QStringLiteral("ls -la"), QString()}));
        QCOMPARE(logic.state->question.value(), QString());
    }
};

QTEST_GUILESS_MAIN(TestAiLogic)
#include "tst_ailogic.moc"
