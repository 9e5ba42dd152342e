/*
 * Seeds a notes box on disk, runs a separate probe program on it, then reads the box back to judge
 * what the probe left. Each test calls seed(), then runProbe() with a mode and a note id, and
 * compares either the fields of the stored note or the raw bytes of the file. The two processes
 * meet through the data folder, so the stores opened here are local to their functions and gone
 * before the probe starts. init() empties the folder before each test, so no test sees another's
 * notes.
 */
#include "core/model/note/NoteDocument.h"
#include "core/model/note/NoteModel.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/storage/RecordStore.h"
#include "core/storage/RecordStoreHelper.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace tavrix;

// Quitting the real program while a note is open in its editor: an edited note is stored
// before the process ends; an untouched one leaves the notes file as it was, byte for byte.
class TestNotesQuit : public QObject {
    Q_OBJECT

    static QString boxFile() { return QDir(RecordStoreHelper::dataFolder()).filePath(QStringLiteral("notes.box")); }

    // A file that cannot be opened gives an empty array, the same as an empty file.
    static QByteArray readBoxFile()
    {
        QFile file(boxFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Opens the box anew, so the note comes from the disk and not from the objects seed() made.
    // Null if the adapters cannot be registered or the box does not open; callers check for it
    // before they read a field.
    static std::shared_ptr<NoteModel> readNote(const QString &id)
    {
        AdapterRegistry registry;
        if (!registerRecordAdapters(registry))
            return nullptr;
        // The registry is declared before the store that is built on it, so it is destroyed after
        // it.
        RecordStore store(RecordStoreHelper::dataFolder(), registry);
        auto box = QCoro::waitFor(store.openBox<NoteModel>(QStringLiteral("notes")));
        return box ? box->get(id) : nullptr;
    }

    static bool seed()
    {
        AdapterRegistry registry;
        if (!registerRecordAdapters(registry))
            return false;
        RecordStore store(RecordStoreHelper::dataFolder(), registry);
        auto box = QCoro::waitFor(store.openBox<NoteModel>(QStringLiteral("notes")));
        if (!box)
            return false;
        auto note = std::make_shared<NoteModel>();
        note->id = QStringLiteral("m1");
        note->title = QStringLiteral("stored");
        // Line ends the editor makes uniform: loading alone must not count as an edit.
        note->content = note->plainText = QStringLiteral("first\r\nsecond");
        note->type = NoteModel::Markdown;
        // A fixed time in the past, so that a note stored during the run has a later updatedAt.
        note->createdAt = note->updatedAt = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
        // A copy keeps the title and the times of m1; what follows replaces the rest. r2 is copied
        // from r1 in turn and so is RichText already.
        auto rich = std::make_shared<NoteModel>(*note);
        rich->id = QStringLiteral("r1");
        // Spaced out and with its members in another order than the editor writes them.
        rich->content = QStringLiteral("[ {\"attributes\": {\"bold\": true}, \"insert\": \"rich\"}, {\"insert\": \"\\n\"} ]");
        rich->plainText = QStringLiteral("rich\n");
        rich->type = NoteModel::RichText;
        auto longRich = std::make_shared<NoteModel>(*rich);
        longRich->id = QStringLiteral("r2");
        longRich->content = longRichContent();
        longRich->plainText = QStringLiteral("long");
        // The puts run one after another and stop at the first that fails.
        return QCoro::waitFor(box->put(QStringLiteral("m1"), note)).ok()
            && QCoro::waitFor(box->put(QStringLiteral("r1"), rich)).ok()
            && QCoro::waitFor(box->put(QStringLiteral("r2"), longRich)).ok();
    }

    // Long enough to open by parts: quitting comes while it still goes in.
    static QString longRichContent()
    {
        // moc sees a body that returns just the bracket; the compiler sees the loop.
        QString out = QStringLiteral("[");
#ifndef Q_MOC_RUN
        for (int i = 0; i < 20000; ++i) {
            out += QStringLiteral(R"({"insert":"line %1 "},{"insert":"bold","attributes":{"bold":true}},)").arg(i);
            out += i % 7 == 0 ? QStringLiteral(R"({"insert":"\n","attributes":{"list":"bullet"}},)") : QStringLiteral(R"({"insert":"\n"},)");
        }
        // Each item above ends in a comma, so a last one without it is needed to close the array.
        out += QStringLiteral(R"({"insert":"end\n"}])");
#endif
        return out;
    }

    // Gives the probe's exit code, -1 if it does not start or finish within 90 seconds, and -2 if
    // it crashes. A test that expects 0 thus rules out all of these.
    static int runProbe(const QString &mode, const QString &id = QStringLiteral("m1"))
    {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        probe.start(QStringLiteral(NOTES_QUIT_PROBE), {mode, id});
        if (!probe.waitForFinished(90000)) {
            probe.kill();
            // Waits for the killed process to be gone before its QProcess is destroyed.
            probe.waitForFinished();
            return -1;
        }
        return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -2;
    }

private Q_SLOTS:
    void init() { QVERIFY(QDir(RecordStoreHelper::dataFolder()).removeRecursively()); }

    void editedNoteIsStoredBeforeExit()
    {
        QVERIFY(seed());
        QCOMPARE(runProbe(QStringLiteral("edit")), 0);
        const auto note = readNote(QStringLiteral("m1"));
        QVERIFY(note);
        QCOMPARE(note->title, QStringLiteral("edited title"));
        QCOMPARE(note->content, QStringLiteral("edited\nbody"));
        QCOMPARE(note->plainText, QStringLiteral("edited\nbody"));
        QCOMPARE(note->version, 1);
        QVERIFY(note->updatedAt > QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
    }

    void untouchedNoteLeavesTheFileAsItWas()
    {
        QVERIFY(seed());
        const QByteArray before = readBoxFile();
        // Without this, two failed reads would compare equal and the test would pass on nothing.
        QVERIFY(!before.isEmpty());
        QCOMPARE(runProbe(QStringLiteral("open")), 0);
        QVERIFY(readBoxFile() == before);
    }

    void editedRichNoteIsStoredBeforeExit()
    {
        QVERIFY(seed());
        QCOMPARE(runProbe(QStringLiteral("edit"), QStringLiteral("r1")), 0);
        const auto note = readNote(QStringLiteral("r1"));
        QVERIFY(note);
        QCOMPARE(note->title, QStringLiteral("edited title"));
        // Typed at the start of the line, the words take the format of the text they join.
        QCOMPARE(note->content, QStringLiteral("[{\"insert\":\"more rich\",\"attributes\":{\"bold\":true}},{\"insert\":\"\\n\"}]"));
        QCOMPARE(note->plainText, QStringLiteral("more rich\n"));
        QCOMPARE(note->version, 1);
    }

    // The seeded JSON is not laid out as the editor writes it, so even a save without changes
    // would show in the bytes.
    void untouchedRichNoteLeavesTheFileAsItWas()
    {
        QVERIFY(seed());
        const QByteArray before = readBoxFile();
        QCOMPARE(runProbe(QStringLiteral("open"), QStringLiteral("r1")), 0);
        QVERIFY(readBoxFile() == before);
    }

    void untouchedLongRichNoteLeavesTheFileAsItWas()
    {
        QVERIFY(seed());
        const QByteArray before = readBoxFile();
        QCOMPARE(runProbe(QStringLiteral("open"), QStringLiteral("r2")), 0);
        QVERIFY(readBoxFile() == before);
    }

    // Keys typed at once into a long note that still goes in: the whole note is stored,
    // with them at its start.
    void typedLongRichNoteIsStoredWholeBeforeExit()
    {
        QVERIFY(seed());
        // Built from the same content by the same reader and writer. A note stored while half
        // loaded would lack its later lines and differ from this.
        QTextDocument expected;
        QVERIFY(NoteDocument::read(longRichContent(), expected).ok());
        QTextCursor(&expected).insertText(QStringLiteral("more "));
        QCOMPARE(runProbe(QStringLiteral("type"), QStringLiteral("r2")), 0);
        const auto note = readNote(QStringLiteral("r2"));
        QVERIFY(note);
        QCOMPARE(note->content, QString::fromUtf8(NoteDocument::write(expected)));
        QCOMPARE(note->plainText, NoteDocument::plainText(expected));
        QCOMPARE(note->version, 1);
    }
};

QTEST_MAIN(TestNotesQuit)
#include "tst_notesquit.moc"
