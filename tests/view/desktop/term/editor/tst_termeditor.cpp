/*
 * Exercises the terminal's file editor with QtTest, from picking a grammar by extension to the
 * pixels drawn on screen. The table tests call the lookup, lexer and theme functions directly. The
 * others write bytes to a temporary file, build a TermEditor on its path, edit through its code
 * widget, save, and then compare the bytes on disk, the widget's text and the snackbar labels
 * under the host widget. That host must be registered as the main window before an editor reports
 * anything, so init does it ahead of each test and cleanup undoes it.
 */
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/editor/TermEditor.h"
#include "view/desktop/term/editor/TermEditorTheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace tavrix;

// QTest stores the values of a data column through Qt's meta-type system, so the enum has to be
// declared to it before addColumn and QFETCH use it. The macro specialises a Qt template and
// therefore stands outside any namespace.
Q_DECLARE_METATYPE(tavrix::TermEditorGrammar)

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so a comparison
// with non-empty bytes also proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Replaces any earlier content. The file is opened without the Text flag, so the bytes reach the
// disk exactly as given, "\r\n" included, which the line-end tests depend on. A short write counts
// as failure.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Finds the labels by object name at any depth below the host. Each label adds its own entry, so
// equal messages can be counted; a text is the title, a line feed and the message.
QStringList snackbarTexts(QWidget *host)
{
    QStringList texts;
    for (QLabel *label : host->findChildren<QLabel *>(QStringLiteral("snackbar")))
        texts << label->text();
    return texts;
}

// Root passes every permission check; the save runs as "nobody" so that a read-only folder
// really refuses it.
class RunAsNobody {
public:
    // The second call runs only for root. An ordinary user already meets the permission checks, so
    // nothing is switched and the destructor has nothing to undo.
    RunAsNobody()
        : m_switched(geteuid() == 0 && seteuid(65534) == 0)
    {
    }
    ~RunAsNobody()
    {
        // Only the effective user was changed, so the process may still return to root. Without
        // this the rest of the run would keep the lower rights.
        if (m_switched)
            [[maybe_unused]]
            int rc = seteuid(0);
    }

private:
    bool m_switched;
};

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name without the ending.
// QtTest calls init and cleanup around each row, so no row sees files or snackbars left by
// another.
class TestTermEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void grammarTable_data();
    void grammarTable();
    void tableHasEveryExtension();
    void everyGrammarHasALexer();
    void classFallback_data();
    void classFallback();
    void themeOnLexerStyles();
    void lineEndsLoadAsLf_data();
    void lineEndsLoadAsLf();
    void missingFileOpensEmptyAndFirstSaveCreatesIt();
    void twoSavesInARow();
    void ctrlSSaves();
    void openNamesTheRemoteFileAndCloses();
    void readOnlyFolderShowsFailureAndKeepsFile();
    void nonUtf8FileIsNeverOverwritten();
    void unreadableFileOpensReadOnly();
    void longPathDoesNotWidenTheEditor();
    void rendersHighlighted_data();
    void rendersHighlighted();

private:
    // Parent of the snackbars and dialogs under test; valid only between init and cleanup.
    QWidget *m_host = nullptr;
    QTemporaryDir *m_dir = nullptr;
};

void TestTermEditor::init()
{
    m_host = new QWidget;
    m_host->resize(900, 600);
    // Has to precede the construction of an editor, since the tests look for snackbars under this
    // widget.
    AppContext::setMainWindow(m_host);
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestTermEditor::cleanup()
{
    // Unregistered before it is deleted, so that AppContext is not left naming a destroyed widget.
    AppContext::setMainWindow(nullptr);
    delete m_host;
    m_host = nullptr;
    // Removing the entries of a folder needs write and search rights on it. They are given back
    // here so that the QTemporaryDir destructor can delete the tree.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    delete m_dir;
    m_dir = nullptr;
}

void TestTermEditor::grammarTable_data()
{
    using G = TermEditorGrammar;
    QTest::addColumn<QString>("path");
    QTest::addColumn<G>("grammar");
    QTest::newRow("dart") << "/a/main.dart" << G::Dart;
    QTest::newRow("json") << "/a/x.json" << G::Json;
    QTest::newRow("yaml") << "/a/x.yaml" << G::Yaml;
    // Json doubles as the answer for an extension the table does not hold. Rows such as this one
    // pin down that near misses are not matched by similarity.
    QTest::newRow("yml is not yaml") << "/a/x.yml" << G::Json;
    QTest::newRow("js") << "/a/x.js" << G::JavaScript;
    QTest::newRow("ts shares js") << "/a/x.ts" << G::JavaScript;
    QTest::newRow("html is haml") << "/a/index.html" << G::Haml;
    // The comparison is case-sensitive: ".html" gives Haml while ".HTML" is unknown and gives
    // Json.
    QTest::newRow("upper-case HTML") << "/a/index.HTML" << G::Json;
    QTest::newRow("xml") << "/a/x.xml" << G::Xml;
    QTest::newRow("css") << "/a/x.css" << G::Css;
    QTest::newRow("scss") << "/a/x.scss" << G::Scss;
    QTest::newRow("php") << "/a/x.php" << G::Php;
    QTest::newRow("python") << "/a/x.python" << G::Python;
    QTest::newRow("py is not matched") << "/a/main.py" << G::Json;
    QTest::newRow("ruby") << "/a/x.ruby" << G::Ruby;
    QTest::newRow("rb is not matched") << "/a/x.rb" << G::Json;
    QTest::newRow("go") << "/a/x.go" << G::Go;
    QTest::newRow("java") << "/a/X.java" << G::Java;
    QTest::newRow("cpp") << "/a/x.cpp" << G::Cpp;
    QTest::newRow("c") << "/a/x.c" << G::C;
    QTest::newRow("bash") << "/a/x.bash" << G::Bash;
    QTest::newRow("lua") << "/a/x.lua" << G::Lua;
    QTest::newRow("swift") << "/a/x.swift" << G::Swift;
    QTest::newRow("makefile extension") << "/a/x.makefile" << G::Makefile;
    QTest::newRow("sh") << "/a/deploy.sh" << G::Bash;
    QTest::newRow("md") << "/a/README.md" << G::Markdown;
    QTest::newRow("pgsql") << "/a/x.pgsql" << G::PostgreSql;
    QTest::newRow("nginx") << "/a/site.nginx" << G::Nginx;
    QTest::newRow("dns") << "/a/zone.dns" << G::DnsZone;
    QTest::newRow("django") << "/a/page.django" << G::Django;
    QTest::newRow("sass is SAS") << "/a/x.sass" << G::Sas;
    QTest::newRow("haml") << "/a/x.haml" << G::Haml;
    QTest::newRow("no extension") << "/a/README" << G::Json;
    QTest::newRow("dot only in folder") << "/etc/conf.d/Makefile" << G::Json;
    // Neither reading of this path yields a key: the file name "run" has no dot, and the text from
    // the last dot of the whole path is ".sh/run". Bash here would mean that a folder's name had
    // leaked into the choice.
    QTest::newRow("folder dot that matches") << "/srv/x.sh/run" << G::Json;
    // The text from the last dot decides, so this is ".sh" and not ".json".
    QTest::newRow("last of several dots") << "/a/backup.json.sh" << G::Bash;
    QTest::newRow("trailing dot") << "/a/x." << G::Json;
    QTest::newRow("empty path") << "" << G::Json;
}

void TestTermEditor::grammarTable()
{
    QFETCH(QString, path);
    QFETCH(TermEditorGrammar, grammar);
    QCOMPARE(getLanguageByFileExtension(path), grammar);
}

void TestTermEditor::tableHasEveryExtension()
{
    // The 28 extensions are those that grammarTable_data expects to match by their own entry.
    // Adding or dropping one in the table means changing this number and the rows there.
    QCOMPARE(termEditorLanguages().size(), 28);
    // The keys carry their dot, so a lookup has to keep it too: ".sh" is found, "sh" is not.
    for (auto it = termEditorLanguages().cbegin(); it != termEditorLanguages().cend(); ++it)
        QVERIFY2(it.key().startsWith(QLatin1Char('.')), qPrintable(it.key()));
}

void TestTermEditor::everyGrammarHasALexer()
{
    QObject owner;
    // Walks the enum by number, which relies on Dart being the first enumerator, Sas the last, and
    // no gaps between them. A grammar placed after Sas would not be visited.
    for (int g = int(TermEditorGrammar::Dart); g <= int(TermEditorGrammar::Sas); ++g) {
        const auto grammar = TermEditorGrammar(g);
        QVERIFY(!termEditorGrammarName(grammar).isEmpty());
        QsciLexer *lexer = createTermEditorLexer(grammar, &owner);
        // The pointer is tested first, so a grammar without a lexer fails with its name instead of
        // crashing in language().
        QVERIFY2(lexer && lexer->language(), qPrintable(termEditorGrammarName(grammar)));
    }
}

// The rows describe a lookup that tries the whole name first and then what follows a dash:
// "a-b-string" ends at "string". Only leading parts may be dropped, so "keyword-" leaves an empty
// name and gets no style.
void TestTermEditor::classFallback_data()
{
    QTest::addColumn<QString>("tokenClass");
    QTest::addColumn<QString>("color"); // empty: plain style
    QTest::addColumn<bool>("italic");
    QTest::newRow("exact keyword") << "keyword"
                                   << "#a626a4" << false;
    QTest::newRow("x-keyword falls back") << "x-keyword"
                                          << "#a626a4" << false;
    QTest::newRow("two dashes") << "a-b-string"
                                << "#50a14f" << false;
    QTest::newRow("exact dashed name wins") << "meta-string"
                                            << "#50a14f" << false;
    QTest::newRow("fallback reaches a dashed name") << "x-meta-string"
                                                    << "#50a14f" << false;
    QTest::newRow("comment is italic") << "comment"
                                       << "#a0a1a7" << true;
    QTest::newRow("x-comment") << "x-comment"
                               << "#a0a1a7" << true;
    QTest::newRow("built_in") << "built_in"
                              << "#c18401" << false;
    QTest::newRow("number") << "number"
                            << "#986801" << false;
    QTest::newRow("link") << "link"
                          << "#4078f2" << false;
    QTest::newRow("section") << "section"
                             << "#e45649" << false;
    QTest::newRow("literal") << "literal"
                             << "#0184bb" << false;
    QTest::newRow("unknown without dash") << "operator"
                                          << "" << false;
    QTest::newRow("unknown with dashes") << "foo-bar"
                                         << "" << false;
    QTest::newRow("trailing dash") << "keyword-"
                                   << "" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    QTest::newRow("case matters") << "Keyword"
                                  << "" << false;
}

void TestTermEditor::classFallback()
{
    QFETCH(QString, tokenClass);
    QFETCH(QString, color);
    QFETCH(bool, italic);
    const auto style = termEditorStyleForClass(tokenClass);
    // An empty colour in the row stands for "no style at all", and the test must leave before the
    // optional result is dereferenced below.
    if (color.isEmpty()) {
        QVERIFY(!style);
        return;
    }
    QVERIFY(style);
    // QColor::name() gives lower-case "#rrggbb", so the colours in the rows have to be written
    // that way.
    QCOMPARE(style->color.name(), color);
    QCOMPARE(style->italic, italic);
}

void TestTermEditor::themeOnLexerStyles()
{
    // A shell script: comments grey and italic, keywords purple, strings green, plain text dark.
    QObject owner;
    QsciLexer *lexer = createTermEditorLexer(TermEditorGrammar::Bash, &owner);
    applyTermEditorTheme(lexer);
    // Style numbers differ from lexer to lexer, so the styles are looked up by the description the
    // lexer gives them. A number with no description is not a style of that lexer and is skipped.
    QHash<QString, int> byDescription;
    for (int s = 0; s < 64; ++s)
        if (!lexer->description(s).isEmpty())
            byDescription.insert(lexer->description(s), s);
    // Checked before the lookup because value() returns 0 for a missing key, and style 0 would
    // then be compared in place of the comment style.
    QVERIFY(byDescription.contains(QStringLiteral("Comment")));
    QCOMPARE(lexer->color(byDescription.value(QStringLiteral("Comment"))).name(), QStringLiteral("#a0a1a7"));
    QVERIFY(lexer->font(byDescription.value(QStringLiteral("Comment"))).italic());
    QCOMPARE(lexer->color(byDescription.value(QStringLiteral("Keyword"))).name(), QStringLiteral("#a626a4"));
    QCOMPARE(lexer->color(byDescription.value(QStringLiteral("Double-quoted string"))).name(),
             QStringLiteral("#50a14f"));
    QCOMPARE(lexer->color(byDescription.value(QStringLiteral("Default"))).name(), QStringLiteral("#383a42"));
    QCOMPARE(lexer->paper(byDescription.value(QStringLiteral("Default"))).name(), QStringLiteral("#fafafa"));
    QCOMPARE(lexer->font(byDescription.value(QStringLiteral("Default"))).pointSize(), 16);

    QsciLexer *json = createTermEditorLexer(TermEditorGrammar::Json, &owner);
    applyTermEditorTheme(json);
    for (int s = 0; s < 64; ++s) {
        // Keys and string values are both quoted in JSON, and the theme tells them apart: a
        // property has the colour of numbers, #986801, while a string value is green.
        if (json->description(s) == QLatin1String("Property"))
            QCOMPARE(json->color(s).name(), QStringLiteral("#986801"));
        if (json->description(s) == QLatin1String("String"))
            QCOMPARE(json->color(s).name(), QStringLiteral("#50a14f"));
        if (json->description(s) == QLatin1String("Number"))
            QCOMPARE(json->color(s).name(), QStringLiteral("#986801"));
    }
}

void TestTermEditor::lineEndsLoadAsLf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << "a\nb\n";
    QTest::newRow("lone cr") << QByteArray("a\rb\r") << "a\nb\n";
    // Traced: "\r\n" after a becomes one line feed, the lone "\r" after b becomes another, the
    // "\n" after c stays, and the last "\r\n" becomes one more, which leaves an empty line before
    // d.
    QTest::newRow("mixed") << QByteArray("a\r\nb\rc\n\r\nd") << "a\nb\nc\n\nd";
    // The first "\r" stands alone and the second pairs with "\n", so there are two line ends, not
    // one and not three.
    QTest::newRow("cr cr lf") << QByteArray("a\r\r\nb") << "a\n\nb";
    QTest::newRow("utf8 text") << QByteArray("echo \xe4\xbd\xa0\xe5\xa5\xbd\r\n") << "echo 你好\n";
}

void TestTermEditor::lineEndsLoadAsLf()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString path = m_dir->filePath(QStringLiteral("script.sh"));
    QVERIFY(writeAll(path, bytes));
    TermEditor editor(path);
    QCOMPARE(editor.codeEditor()->text(), shown);
    // The state keeps the decoded file with its own line ends; only the text handed to the widget
    // is normalised.
    QCOMPARE(editor.state()->content(), QString::fromUtf8(bytes));
    QVERIFY(!editor.codeEditor()->isReadOnly());
    // Loading must leave the cursor at the start of the text; ctrlSSaves relies on this when it
    // types.
    int line = -1, index = -1;
    editor.codeEditor()->getCursorPosition(&line, &index);
    QCOMPARE(line, 0);
    QCOMPARE(index, 0);

    editor.save();
    // What is written is the widget's text, so a file with "\r\n" turns into one with "\n" on
    // saving even when nothing was edited. The comparison comes straight after save(), so the
    // write has to be complete when it returns.
    QCOMPARE(readAll(path), shown.toUtf8());
    // Polled, unlike the file, because the snackbar may appear only after the event loop has run.
    QTRY_VERIFY_WITH_TIMEOUT(snackbarTexts(m_host).contains(QStringLiteral("提示\n内容已保存")), 10000);
}

// A missing file differs from an unreadable one: it opens empty but stays editable, and saving
// creates it.
void TestTermEditor::missingFileOpensEmptyAndFirstSaveCreatesIt()
{
    const QString path = m_dir->filePath(QStringLiteral("new.json"));
    TermEditor editor(path);
    QCOMPARE(editor.codeEditor()->text(), QString());
    QVERIFY(!editor.codeEditor()->isReadOnly());
    editor.codeEditor()->setText(QStringLiteral("{}\n"));
    editor.save();
    QCOMPARE(readAll(path), QByteArray("{}\n"));
}

void TestTermEditor::twoSavesInARow()
{
    const QString path = m_dir->filePath(QStringLiteral("a.yaml"));
    QVERIFY(writeAll(path, "a: 1\n"));
    TermEditor editor(path);
    editor.codeEditor()->setText(QStringLiteral("a: 2\n"));
    editor.save();
    QCOMPARE(readAll(path), QByteArray("a: 2\n"));
    // The second edit builds on the first, so the file can only match if the second save takes the
    // current text and is not blocked by what the first one changed on disk.
    editor.codeEditor()->append(QStringLiteral("b: 3\n"));
    editor.save();
    QCOMPARE(readAll(path), QByteArray("a: 2\nb: 3\n"));
    // Both messages must be under the host at the same time, so a second save may not replace or
    // swallow the first one's snackbar.
    QTRY_COMPARE_WITH_TIMEOUT(snackbarTexts(m_host).count(QStringLiteral("提示\n内容已保存")), 2, 10000);
    QCOMPARE(editor.codeEditor()->text(), QStringLiteral("a: 2\nb: 3\n"));
}

void TestTermEditor::ctrlSSaves()
{
    const QString path = m_dir->filePath(QStringLiteral("k.sh"));
    QVERIFY(writeAll(path, "echo 1\n"));
    // Owned by the host, which deletes it in cleanup. Being inside a shown window is also what
    // lets the code widget take the keyboard focus.
    auto *editor = new TermEditor(path, m_host);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host));
    editor->codeEditor()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(editor->codeEditor()->hasFocus(), 10000);
    QTest::keyClicks(editor->codeEditor(), QStringLiteral("x"));
    QTest::keyClick(editor->codeEditor(), Qt::Key_S, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(readAll(path), QByteArray("xecho 1\n"), 10000);
}

// Opened as every opener opens it: the keys in the text, the remote path (display-safe)
// as its title rather than the local copy's, and a close button that ends the dialog.
void TestTermEditor::openNamesTheRemoteFileAndCloses()
{
    const QString path = m_dir->filePath(QStringLiteral("copy.conf"));
    QVERIFY(writeAll(path, "a=1\n"));
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host));
    // U+202E makes the text after it run right to left, so this name would be displayed as
    // "reporths.pdf" although it ends in ".sh". The title has to spell the character out.
    const QString remote = QStringLiteral("/etc/report\u202Efdp.sh");
    // The guarded pointer turns null when the dialog is destroyed, which is how the end of the
    // test sees that closing really deleted it.
    QPointer<BlurredDialog> dialog = TermEditor::open(path, remote);
    QVERIFY(dialog);
    auto *editor = dialog->findChild<TermEditor *>();
    QVERIFY(editor);
    QCOMPARE(editor->filePath(), path);
    QCOMPARE(m_host->focusWidget(), static_cast<QWidget *>(editor->codeEditor()));
    QTRY_VERIFY(editor->titleLabel()->width() > 100);
    QCOMPARE(editor->title(), QStringLiteral("/etc/report<U+202E>fdp.sh"));
    // The spelled-out "<U+202E>" looks like a tag, and a label that interprets rich text could
    // swallow it.
    QCOMPARE(editor->titleLabel()->textFormat(), Qt::PlainText);
    QVERIFY(!editor->title().contains(path));
    QVERIFY(editor->closeButton()->isVisible());
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
}

void TestTermEditor::readOnlyFolderShowsFailureAndKeepsFile()
{
    // Under /tmp so that "nobody" can reach the folder and meets only its missing write right.
    QTemporaryDir dir(QStringLiteral("/tmp/tst_termeditor-ro-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ro.sh"));
    // The "\r\n" makes even a rewrite of unchanged text visible, since a save would turn it into
    // "\n".
    const QByteArray original("echo old\r\n");
    QVERIFY(writeAll(path, original));
    TermEditor editor(path);
    editor.codeEditor()->setText(QStringLiteral("echo new\n"));
    // The right is taken away only after the file has been written and loaded. The file itself
    // stays writable for its owner, so for an ordinary user the refusal has to come from the
    // folder.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    {
        // The block limits the change of user to the save; the permissions below are restored with
        // the earlier rights back in force.
        RunAsNobody nobody;
        editor.save();
    }
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(readAll(path), original);
    // Hidden files are listed as well, so a temporary file left behind by the failed save would be
    // noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ro.sh")});
    QTRY_VERIFY_WITH_TIMEOUT(!snackbarTexts(m_host).isEmpty(), 10000);
    const QString shown = snackbarTexts(m_host).constFirst();
    QVERIFY2(shown.startsWith(QStringLiteral("修改失败\n")), qPrintable(shown));
    QVERIFY(shown.size() > QStringLiteral("修改失败\n").size()); // the failure's text follows
    // A failed save leaves the edited text in the widget, so the user's work is still there to be
    // saved again.
    QCOMPARE(editor.codeEditor()->text(), QStringLiteral("echo new\n"));
}

void TestTermEditor::nonUtf8FileIsNeverOverwritten()
{
    const QString path = m_dir->filePath(QStringLiteral("latin1.sh"));
    // Not valid UTF-8: \xe9 opens a three-byte sequence but is followed by "\r", and \xff and \xfe
    // do not occur in UTF-8. Decoding and saving such text would replace these bytes for good.
    const QByteArray original("echo caf\xe9\r\n\xff\xfe");
    QVERIFY(writeAll(path, original));
    TermEditor editor(path);
    QVERIFY(editor.codeEditor()->isReadOnly());
    QVERIFY(!editor.state()->canSave());
    auto *notice = editor.findChild<QLabel *>(QStringLiteral("termEditorReadOnlyNotice"));
    QVERIFY(notice);
    // isHidden() asks whether the notice itself was hidden. isVisible() would be false here
    // anyway, because the editor has not been shown.
    QVERIFY(!notice->isHidden());
    QVERIFY(!notice->text().isEmpty());
    editor.resize(760, 300);
    // A picture is kept only when the environment variable names a folder; an ordinary run leaves
    // none.
    if (const QString shotDir = qEnvironmentVariable("TAVRIX_EDITOR_SHOT_DIR"); !shotDir.isEmpty())
        editor.grab().save(QDir(shotDir).filePath(QStringLiteral("latin1.sh.png")));

    editor.save();
    // Even text put in by the program is never written over the file.
    editor.codeEditor()->setReadOnly(false);
    editor.codeEditor()->setText(QStringLiteral("replaced"));
    editor.save();
    QCOMPARE(readAll(path), original);
    QTRY_VERIFY_WITH_TIMEOUT(!snackbarTexts(m_host).isEmpty(), 10000);
    // Both saves are refused, so no success message may appear among the snackbars.
    for (const QString &text : snackbarTexts(m_host))
        QVERIFY2(text.startsWith(QStringLiteral("修改失败\n")), qPrintable(text));
}

void TestTermEditor::unreadableFileOpensReadOnly()
{
    // A path that exists but cannot be opened for reading.
    const QString path = m_dir->filePath(QStringLiteral("folder.json"));
    // A folder at the path exists but cannot be opened as a file, and this holds for root too,
    // which a file without read permission would not achieve.
    QVERIFY(QDir().mkdir(path));
    TermEditor editor(path);
    QVERIFY(editor.codeEditor()->isReadOnly());
    QVERIFY(!editor.state()->canSave());
    QCOMPARE(editor.codeEditor()->text(), QString());
    editor.save();
    QVERIFY(QFileInfo(path).isDir());
}

void TestTermEditor::longPathDoesNotWidenTheEditor()
{
    // At even three pixels a letter, 300 letters need 900 pixels, so the limit of 600 holds only
    // if the path does not set the minimum width.
    const QString path = m_dir->filePath(QString(300, QLatin1Char('d')) + QStringLiteral("/x.sh"));
    TermEditor editor(path);
    QVERIFY(editor.minimumSizeHint().width() < 600);
}

void TestTermEditor::rendersHighlighted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("colours"); // each must appear somewhere in the picture
    QTest::newRow("shell script")
        << "deploy.sh"
        << QByteArray("#!/bin/bash\n# Deploy the site\nset -e\nTARGET=\"/srv/www\"\n"
                      "for f in *.html; do\n    if [ -f \"$f\" ]; then\n        cp \"$f\" \"$TARGET/\"\n"
                      "    fi\ndone\necho 'done' 42\n")
        << QStringList{"#a0a1a7", "#a626a4", "#50a14f", "#986801"};
    // Two colours cover four kinds of token: keys and numbers share #986801, and string values use
    // #50a14f.
    QTest::newRow("json")
        << "config.json"
        << QByteArray("{\n  \"name\": \"tavrix\",\n  \"port\": 22,\n  \"enabled\": true,\n"
                      "  \"tags\": [\"ssh\", \"sftp\"],\n  \"nested\": {\n    \"ratio\": 0.5\n  }\n}\n")
        << QStringList{"#986801", "#50a14f"};
    QTest::newRow("html page")
        << "index.html"
        << QByteArray("<!-- start -->\n<div class=\"box\" id=\"main\">\n  <p>Hello</p>\n</div>\n")
        << QStringList{"#a0a1a7", "#e45649", "#986801", "#50a14f"};
    QTest::newRow("markdown")
        << "README.md" << QByteArray("# Title\n\nSome *text* and a [link](http://x).\n\n- item one\n- item two\n")
        << QStringList{"#e45649", "#4078f2"};
}

void TestTermEditor::rendersHighlighted()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, colours);
    const QString path = m_dir->filePath(name);
    QVERIFY(writeAll(path, bytes));
    TermEditor editor(path);
    editor.resize(760, 420);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The fixed format gives plain red, green and blue values for each pixel; the masks below drop
    // the alpha byte so that both sides of the lookup have the same form.
    const QImage image = editor.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString shotDir = qEnvironmentVariable("TAVRIX_EDITOR_SHOT_DIR");
    if (!shotDir.isEmpty())
        image.save(QDir(shotDir).filePath(name + QStringLiteral(".png")));

    // Collecting the distinct colours once turns each later check into a single lookup, whatever
    // the size of the picture.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y) & 0xFFFFFF);
    // The text area's own background, and each class colour drawn at least in part
    // (antialiasing leaves the glyph cores at the exact colour).
    QVERIFY(seen.contains(QColor(0xFAFAFA).rgb() & 0xFFFFFF));
    for (const QString &colour : colours)
        QVERIFY2(seen.contains(QColor(colour).rgb() & 0xFFFFFF), qPrintable(colour));
}

// Supplies a main with a QApplication, which the widgets need.
QTEST_MAIN(TestTermEditor)
#include "tst_termeditor.moc"
