#include "LogicTestFixture.h"
#include "TestRecords.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"

using namespace tavrix;
using namespace tavrix::test;

namespace {

// How one record type is made, added, updated and found in its box.
struct Kind {
    std::function<std::shared_ptr<StoredObject>(qint64 version)> make;
    std::function<QCoro::Task<Result<void>>(std::shared_ptr<StoredObject>)> add;
    std::function<QCoro::Task<Result<void>>(std::shared_ptr<StoredObject>)> update;
    std::function<std::optional<qint64>()> storedVersion;
};

const QString kId = QStringLiteral("rec-1");

template<typename Model>
std::shared_ptr<Model> as(const std::shared_ptr<StoredObject> &o)
{
    return std::static_pointer_cast<Model>(o);
}

template<typename Model>
std::function<std::optional<qint64>()> versionIn(LogicTestFixture &fixture, const QString &box)
{
    return [&fixture, box] {
        const auto stored = fixture.box<Model>(box).get(kId);
        return stored ? std::optional<qint64>(stored->version) : std::nullopt;
    };
}

template<typename Model>
std::function<std::shared_ptr<StoredObject>(qint64)> maker(std::function<std::shared_ptr<Model>()> make)
{
    return [make](qint64 version) -> std::shared_ptr<StoredObject> {
        auto r = make();
        r->version = version;
        return r;
    };
}

Kind kindOf(const QString &name, LogicTestFixture &fixture)
{
    auto &c = ServiceContainer::instance();
    if (name == QLatin1String("host")) {
        auto logic = c.ensure<HostServiceLogic>();
        return {maker<HostModel>([] { return makeHost(kId); }),
                [logic](auto r) { return logic->addHost(as<HostModel>(r)); },
                [logic](auto r) { return logic->updateHost(as<HostModel>(r)); }, versionIn<HostModel>(fixture, "hosts")};
    }
    if (name == QLatin1String("group")) {
        auto logic = c.ensure<GroupServiceLogic>();
        return {maker<GroupModel>([] { return makeGroup(kId); }),
                [logic](auto r) { return logic->addGroup(as<GroupModel>(r)); },
                [logic](auto r) { return logic->updateGroup(as<GroupModel>(r)); }, versionIn<GroupModel>(fixture, "groups")};
    }
    if (name == QLatin1String("certificate")) {
        auto logic = c.ensure<CertificateServiceLogic>();
        return {maker<CertificateModel>([] { return makeCertificate(kId); }),
                [logic](auto r) { return logic->addCertificate(as<CertificateModel>(r)); },
                [logic](auto r) { return logic->updateCertificate(as<CertificateModel>(r)); },
                versionIn<CertificateModel>(fixture, "certificates")};
    }
    if (name == QLatin1String("command")) {
        auto logic = c.ensure<CommandServiceLogic>();
        return {maker<CommandModel>([] { return makeCommand(kId); }),
                [logic](auto r) { return logic->addCommand(as<CommandModel>(r)); },
                [logic](auto r) { return logic->updateCommand(as<CommandModel>(r)); },
                versionIn<CommandModel>(fixture, "commands")};
    }
    if (name == QLatin1String("command folder")) {
        auto logic = c.ensure<CommandServiceLogic>();
        return {maker<CommandGroupModel>([] { return makeFolder(kId); }),
                [logic](auto r) { return logic->addCommandGroup(as<CommandGroupModel>(r)); },
                [logic](auto r) { return logic->updateCommandGroup(as<CommandGroupModel>(r)); },
                versionIn<CommandGroupModel>(fixture, "commandGroups")};
    }
    if (name == QLatin1String("note")) {
        auto logic = c.ensure<NotesServiceLogic>();
        return {maker<NoteModel>([] { return makeNote(kId); }),
                [logic](auto r) { return logic->addNote(as<NoteModel>(r)); },
                [logic](auto r) { return logic->updateNote(as<NoteModel>(r)); }, versionIn<NoteModel>(fixture, "notes")};
    }
    auto logic = c.ensure<NoteGroupsServiceLogic>();
    return {maker<NoteGroupModel>([] { return makeNoteGroup(kId); }),
            [logic](auto r) { return logic->addGroup(as<NoteGroupModel>(r)); },
            [logic](auto r) { return logic->updateGroup(as<NoteGroupModel>(r)); },
            versionIn<NoteGroupModel>(fixture, "note_groups")};
}

} // namespace

class TestVersionRules : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    void init() { QVERIFY(m_fixture.start()); }
    void cleanup() { m_fixture.stop(); }

    void update_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("listed"); // stored through the logic before the update
        QTest::addColumn<qint64>("storedVersion");
        QTest::addColumn<qint64>("passedVersion"); // what the record handed to the update carries
        QTest::addColumn<int>("calls");            // updates with that same record object
        QTest::addColumn<qint64>("expected");

        // Rule A: a listed record gets the listed version plus one, whatever it carries;
        // an unlisted one is written as it comes, and is listed from then on.
        for (const char *kind : {"host", "group", "command", "note", "note group"}) {
            QTest::addRow("%s, listed", kind) << QString::fromLatin1(kind) << true << qint64(3) << qint64(9) << 1 << qint64(4);
            QTest::addRow("%s, listed, twice", kind) << QString::fromLatin1(kind) << true << qint64(3) << qint64(9) << 2 << qint64(5);
            QTest::addRow("%s, unlisted", kind) << QString::fromLatin1(kind) << false << qint64(0) << qint64(7) << 1 << qint64(7);
            QTest::addRow("%s, unlisted, twice", kind) << QString::fromLatin1(kind) << false << qint64(0) << qint64(7) << 2 << qint64(8);
        }
        // Rule B: the passed record's own version plus one, listed or not.
        for (const char *kind : {"certificate", "command folder"}) {
            QTest::addRow("%s, listed", kind) << QString::fromLatin1(kind) << true << qint64(3) << qint64(3) << 1 << qint64(4);
            QTest::addRow("%s, listed, twice", kind) << QString::fromLatin1(kind) << true << qint64(3) << qint64(3) << 2 << qint64(5);
            QTest::addRow("%s, stale copy", kind) << QString::fromLatin1(kind) << true << qint64(3) << qint64(1) << 1 << qint64(2);
            QTest::addRow("%s, unlisted", kind) << QString::fromLatin1(kind) << false << qint64(0) << qint64(3) << 1 << qint64(4);
        }
    }

    void update()
    {
        QFETCH(QString, kind);
        QFETCH(bool, listed);
        QFETCH(qint64, storedVersion);
        QFETCH(qint64, passedVersion);
        QFETCH(int, calls);
        QFETCH(qint64, expected);

        const Kind k = kindOf(kind, m_fixture);
        if (listed) {
            TVX_OK(k.add(k.make(storedVersion)));
            QCOMPARE(k.storedVersion(), std::optional<qint64>(storedVersion)); // adds keep the version
        }
        const auto passed = k.make(passedVersion); // a copy, not the listed object
        for (int i = 0; i < calls; ++i)
            TVX_OK(k.update(passed));
        QCOMPARE(k.storedVersion(), std::optional<qint64>(expected));
    }
};

QTEST_GUILESS_MAIN(TestVersionRules)
#include "tst_versionrules.moc"
