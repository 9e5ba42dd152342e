/*
 * Holds the terminal codecs against glibc's iconv, in both directions, for each host encoding in a
 * table. Sweeps over single bytes, two-byte pairs and the first Unicode plane collect their
 * mismatches and report the first ten, so one run shows the pattern of a difference. Characters
 * that the two libraries encode differently are pinned with both byte forms, and a separate test
 * checks that these forms decode alike. The remaining tests cover what iconv cannot judge:
 * replacement of malformed input, sequences cut between chunks, the reset done by finish, and the
 * fallback for unknown names.
 */
#include "IconvReference.h"

#include "platform/codec/TerminalCodec.h"

#include <QTest>

#include <optional>

using tavrix::codec::makeTerminalCodec;
using tavrix::codec::TerminalCodec;
using tavrix::test::IconvReference;

namespace {

// Each host encoding and the name glibc gives its character set.
struct Reference {
    // The name given to makeTerminalCodec, also used as the test row's tag. It must match the
    // codec's own spelling, because an unknown name yields UTF-8 instead of an error.
    const char *entry;
    const char *iconvName;
};

// KOI8 and KOI8-R are two entries for one character set, so both are compared with the same
// converter.
const Reference References[] = {
    {"utf-8", "UTF-8"},
    {"gbk (compatible with GB-2312)", "GBK"},
    {"KOI8", "KOI8-R"},
    {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-U"},
    {"Big5", "BIG5"},
    {"cp-850", "IBM850"},
    {"Latin 1 / ISO 8859-1", "ISO-8859-1"},
    {"Latin 2 / ISO 8859-2", "ISO-8859-2"},
    {"Latin 3 / ISO 8859-3", "ISO-8859-3"},
    {"Latin 4 / ISO 8859-4", "ISO-8859-4"},
    {"Latin 5 / ISO 8859-5", "ISO-8859-5"},
    {"Latin 6 / ISO 8859-6", "ISO-8859-6"},
    {"Latin 7 / ISO 8859-7", "ISO-8859-7"},
    {"Latin 8 / ISO 8859-8", "ISO-8859-8"},
    {"Latin 9 / ISO 8859-9", "ISO-8859-9"},
    {"Latin 10 / ISO 8859-10", "ISO-8859-10"},
    {"Latin 11 / ISO 8859-11", "ISO-8859-11"},
    {"Latin 13 / ISO 8859-13", "ISO-8859-13"},
    {"Latin 14 / ISO 8859-14", "ISO-8859-14"},
    {"Latin 15 / ISO 8859-15", "ISO-8859-15"},
    {"Latin 16 / ISO 8859-16", "ISO-8859-16"},
    {"Windows-1250 / cp-1250", "CP1250"},
    {"Windows-1251 / cp-1251", "CP1251"},
    {"Windows-1252 / cp-1252", "CP1252"},
    {"Windows-1253 / cp-1253", "CP1253"},
    {"Windows-1254 / cp-1254", "CP1254"},
    {"Windows-1256 / cp-1256", "CP1256"},
};

// These have to be the full entry names: the short form "gbk" is not recognised and would quietly
// test UTF-8.
const QString Gbk = QStringLiteral("gbk (compatible with GB-2312)");
const QString Big5 = QStringLiteral("Big5");
const QString Utf8 = QStringLiteral("utf-8");

// Where ICU and glibc are known to encode a character to different bytes of the same set.
// Code page 950 (ICU's Big5) keeps the second, round-trip copies of four box-drawing
// characters; glibc picks the first. Both decode to the same character on either side, so
// a server reads what the user typed.
struct EncodePin {
    const char *entry;
    // One UTF-16 unit, so only characters of the first plane can be pinned.
    char16_t character;
    // What the codec must write; the field after it holds what iconv writes. Both are checked, so
    // a pin that no longer matches either library fails.
    QByteArray ours;
    QByteArray iconv;
};

// For example U+2550 must leave our codec as F9 F9, while iconv gives A2 A4.
const EncodePin EncodePins[] = {
    {"Big5", 0x2550, QByteArray("\xF9\xF9"), QByteArray("\xA2\xA4")},
    {"Big5", 0x255E, QByteArray("\xF9\xE9"), QByteArray("\xA2\xA5")},
    {"Big5", 0x2561, QByteArray("\xF9\xEB"), QByteArray("\xA2\xA7")},
    {"Big5", 0x256A, QByteArray("\xF9\xEA"), QByteArray("\xA2\xA6")},
};

// Returns the pin for this entry and character, or nullptr when both libraries are expected to
// agree. The pointer refers to the static table and stays valid.
const EncodePin *encodePin(const QString &entry, char16_t c)
{
    for (const EncodePin &pin : EncodePins) {
        if (entry == QLatin1String(pin.entry) && pin.character == c)
            return &pin;
    }
    return nullptr;
}

// Decodes the bytes as a complete stream. The call to finish brings out an unfinished sequence as
// U+FFFD and clears it, which is why the sweeps can use one codec for thousands of inputs without
// one affecting the next.
QString decodeAlone(TerminalCodec &codec, const QByteArray &bytes)
{
    QString text = codec.decode(bytes);
    text += codec.finish();
    return text;
}

// Tests compare this text rather than raw bytes so that a failure prints readable values, such as
// "f9 f9".
QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// Goes through UCS-4 so that a surrogate pair prints as one character: an emoji shows as U+1F600,
// not as two halves. Shorter values are padded to four digits, as in U+00E9.
QString codePoints(const QString &text)
{
    QStringList points;
    for (const char32_t c : text.toUcs4())
        points.append(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
    return points.join(QLatin1Char(' '));
}

} // namespace

// Qt Test calls the slot named like the test plus "_data" first and runs the test once per row.
// The sweeps over all encodings forward theirs to everyEntry_data, which has no test of its own.
class TestTerminalCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyEntry_data();
    void decodeEveryByteAsIconv_data() { everyEntry_data(); }
    void decodeEveryByteAsIconv();
    void decodeEveryPairAsIconv_data();
    void decodeEveryPairAsIconv();
    void encodeBmpAsIconv_data() { everyEntry_data(); }
    void encodeBmpAsIconv();
    void encodeBeyondBmpAsIconv_data() { everyEntry_data(); }
    void encodeBeyondBmpAsIconv();
    void pinnedDifferencesDecodeAlike();
    void samples_data();
    void samples();
    void malformedUtf8_data();
    void malformedUtf8();
    void splitAtEveryOffset_data();
    void splitAtEveryOffset();
    void finishEndsACutSequence();
    void unknownNameIsUtf8();
};

void TestTerminalCodec::everyEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("iconvName");
    for (const Reference &ref : References)
        QTest::newRow(ref.entry) << QString::fromUtf8(ref.entry) << QByteArray(ref.iconvName);
}

// Every byte on its own: a character of the set where iconv has one, U+FFFD where iconv
// refuses the byte or finds it incomplete.
void TestTerminalCodec::decodeEveryByteAsIconv()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, iconvName);
    const IconvReference iconv(iconvName.constData());
    QVERIFY(iconv.isOpen());
    // One codec serves the whole sweep, so a byte left over from one input would also show up as a
    // mismatch in the next.
    auto codec = makeTerminalCodec(entry);

    QStringList mismatches;
    for (int b = 0; b < 256; ++b) {
        const QByteArray bytes(1, char(b));
        const std::optional<QString> expected = iconv.decode(bytes);
        const QString got = decodeAlone(*codec, bytes);
        // Exactly one U+FFFD is wanted. In GBK, for instance, 0x81 alone is a lead byte without
        // its trail: iconv calls it incomplete and finish turns it into the replacement.
        const QString want = expected ? *expected : QString(QChar(0xFFFD));
        if (got != want)
            mismatches.append(hex(bytes) + QStringLiteral(": ours ") + codePoints(got) + QStringLiteral(", iconv ")
                              + (expected ? codePoints(*expected) : QStringLiteral("invalid")));
    }
    // All mismatches are gathered before this check, but only ten are printed to keep the message
    // short.
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.mid(0, 10).join(QStringLiteral("; "))));
}

// Only the encodings with two-byte characters need this sweep.
void TestTerminalCodec::decodeEveryPairAsIconv_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("iconvName");
    QTest::newRow("GBK") << Gbk << QByteArray("GBK");
    QTest::newRow("Big5") << Big5 << QByteArray("BIG5");
}

// Every lead byte with every trail byte. Where iconv refuses the pair, ours gives U+FFFD
// for it; a trail byte that is ASCII may then stand as itself, but no other character may
// appear.
void TestTerminalCodec::decodeEveryPairAsIconv()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, iconvName);
    const IconvReference iconv(iconvName.constData());
    QVERIFY(iconv.isOpen());
    auto codec = makeTerminalCodec(entry);

    QStringList mismatches;
    // Counts the pairs iconv accepts, so that a reference refusing everything cannot pass as
    // agreement.
    int characters = 0;
    // 126 lead bytes with 256 trail bytes each give 32256 pairs, including trail values that are
    // never valid.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x00; trail <= 0xFF; ++trail) {
            QByteArray bytes;
            bytes.append(char(lead)).append(char(trail));
            const std::optional<QString> expected = iconv.decode(bytes);
            const QString got = decodeAlone(*codec, bytes);
            bool ok = false;
            if (expected) {
                ok = got == *expected;
                ++characters;
            } else {
                const QString lone(QChar(0xFFFD));
                // Three results are accepted for a refused pair: one U+FFFD for both bytes, one
                // for each byte, or one followed by the ASCII trail. For 81 20 the last is U+FFFD
                // and a space, so a stray lead byte need not swallow the text behind it.
                ok = got == lone || got == lone + lone
                  || (trail < 0x80 && got == lone + QChar(char16_t(trail)));
            }
            if (!ok)
                mismatches.append(hex(bytes) + QStringLiteral(": ours ") + codePoints(got) + QStringLiteral(", iconv ")
                                  + (expected ? codePoints(*expected) : QStringLiteral("invalid")));
        }
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.mid(0, 10).join(QStringLiteral("; "))));
    QVERIFY(characters > 13000); // the sweep met the whole table, not an empty converter
}

// Every character of the first plane on its own: iconv's bytes, or "?" where iconv has
// none; pinned characters aside.
void TestTerminalCodec::encodeBmpAsIconv()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, iconvName);
    const IconvReference iconv(iconvName.constData());
    QVERIFY(iconv.isOpen());
    auto codec = makeTerminalCodec(entry);

    QStringList mismatches;
    // Starts at 1, leaving out the null character.
    for (char32_t c = 1; c < 0x10000; ++c) {
        // Surrogates are halves of a pair and not characters, so they have no encoding to compare.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString text = QString(QChar(char16_t(c)));
        const std::optional<QByteArray> expected = iconv.encode(text);
        const QByteArray got = codec->encode(text);
        QByteArray want = expected ? *expected : QByteArray("?");
        // The pin is first checked against iconv's present answer, and only then does its other
        // form become the expected one. A pin that glibc has outgrown therefore fails here instead
        // of hiding a difference.
        if (const EncodePin *pin = encodePin(entry, char16_t(c))) {
            QCOMPARE(hex(want), hex(pin->iconv));
            want = pin->ours;
        }
        if (got != want)
            mismatches.append(codePoints(text) + QStringLiteral(": ours ") + hex(got) + QStringLiteral(", iconv ")
                              + (expected ? hex(*expected) : QStringLiteral("invalid")));
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.mid(0, 10).join(QStringLiteral("; "))));
}

// Covers characters that need two UTF-16 units. UTF-8 writes U+1F600 as the four bytes F0 9F 98
// 80; a set without the character must give a single "?".
void TestTerminalCodec::encodeBeyondBmpAsIconv()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, iconvName);
    const IconvReference iconv(iconvName.constData());
    auto codec = makeTerminalCodec(entry);
    // A few samples stand for the higher planes: an emoji, two ideographs of plane 2 and a
    // private-use character close to the upper limit.
    for (const char32_t c : {U'\U0001F600', U'\U00020000', U'\U0002A6D6', U'\U0010FFFD'}) {
        const QString text = QString::fromUcs4(&c, 1);
        const std::optional<QByteArray> expected = iconv.encode(text);
        // One "?" per character, not one per UTF-16 half.
        QCOMPARE(hex(codec->encode(text)), hex(expected ? *expected : QByteArray("?")));
    }
}

// The pinned bytes and iconv's bytes are the same character for both decoders.
void TestTerminalCodec::pinnedDifferencesDecodeAlike()
{
    for (const EncodePin &pin : EncodePins) {
        const QString entry = QString::fromLatin1(pin.entry);
        const char *iconvName = nullptr;
        for (const Reference &ref : References) {
            if (entry == QLatin1String(ref.entry))
                iconvName = ref.iconvName;
        }
        // The pin names its encoding by entry only, so the iconv name is looked up in the table; a
        // pin with a misspelt entry stops here, before a null name reaches iconv_open.
        QVERIFY(iconvName);
        const IconvReference iconv(iconvName);
        auto codec = makeTerminalCodec(entry);
        const QString character(QChar(pin.character));
        for (const QByteArray &bytes : {pin.ours, pin.iconv}) {
            // A refusal becomes an empty string, which can never equal the one-character text, so
            // it fails the comparison.
            QCOMPARE(iconv.decode(bytes).value_or(QString()), character);
            QCOMPARE(decodeAlone(*codec, bytes), character);
        }
    }
}

// Real text in each encoding, using letters and signs particular to it, as a readable complement
// to the sweeps.
void TestTerminalCodec::samples_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("iconvName");
    QTest::addColumn<QString>("text");

    const auto row = [](const char *entry, const char *iconvName, const char *utf8) {
        QTest::newRow(entry) << QString::fromUtf8(entry) << QByteArray(iconvName) << QString::fromUtf8(utf8);
    };
    // Holds characters of one, two, three and four UTF-8 bytes, the last also being surrogate
    // pairs in UTF-16.
    row("utf-8", "UTF-8", "ls -la ~/文档 — naïve café, Ελληνικά, русский, 😀 𠀀");
    row("gbk (compatible with GB-2312)", "GBK", "服务器状态：正常。磁盘使用率 85%，内存 4 GB — 请检查！");
    row("KOI8", "KOI8-R", "Привет, мир! Ёлка ─│┌");
    row("KOI8-R", "KOI8-R", "Файл не найден: /var/log/сообщения");
    row("KOI8-U", "KOI8-U", "Їжак, єнот, і ї: українська ═║╔");
    row("Big5", "BIG5", "伺服器連線成功，檔案傳輸完成。「繁體中文」");
    row("cp-850", "IBM850", "Résumé: ñandú, Übergröße ░▒▓ ╔═╗");
    row("Latin 1 / ISO 8859-1", "ISO-8859-1", "Ça va? ¿Qué tal? Grüße, ©®±");
    row("Latin 2 / ISO 8859-2", "ISO-8859-2", "Příliš žluťoučký kůň úpěl ďábelské ódy; Łódź");
    row("Latin 3 / ISO 8859-3", "ISO-8859-3", "Ĉu vi ŝatas ĝin? Ħal Għargħur, ğ");
    row("Latin 4 / ISO 8859-4", "ISO-8859-4", "Ķīļņ ŗūķis, ĸ ŧ ŋ");
    row("Latin 5 / ISO 8859-5", "ISO-8859-5", "Съешь же ещё этих мягких булок №1");
    row("Latin 6 / ISO 8859-6", "ISO-8859-6", "مرحبا بالعالم، كيف حالك؟");
    row("Latin 7 / ISO 8859-7", "ISO-8859-7", "Καλημέρα κόσμε ΐΰ €");
    row("Latin 8 / ISO 8859-8", "ISO-8859-8", "שלום עולם ×÷");
    row("Latin 9 / ISO 8859-9", "ISO-8859-9", "Şişli'de ığdır, Ğ İ");
    row("Latin 10 / ISO 8859-10", "ISO-8859-10", "Þórður, Ŋ ŧ ĸ ð");
    row("Latin 11 / ISO 8859-11", "ISO-8859-11", "สวัสดีชาวโลก ๑๒๓");
    row("Latin 13 / ISO 8859-13", "ISO-8859-13", "Ąžuolas, ėjo, Ščeglovs „citāts”");
    row("Latin 14 / ISO 8859-14", "ISO-8859-14", "Ŵŷ ḃḋḟ ẁẃ ỳ Ÿ");
    row("Latin 15 / ISO 8859-15", "ISO-8859-15", "Prix: 10 €, œuvre, Šárka, Ž");
    row("Latin 16 / ISO 8859-16", "ISO-8859-16", "Științe în România: ăâîșț ĂÂÎȘȚ €");
    row("Windows-1250 / cp-1250", "CP1250", "Zażółć gęślą jaźń „ok” …");
    row("Windows-1251 / cp-1251", "CP1251", "Ошибка: нет доступа № 5 «файл»");
    row("Windows-1252 / cp-1252", "CP1252", "“Smart” quotes – and € ™ œ");
    row("Windows-1253 / cp-1253", "CP1253", "Ελληνικά “εισαγωγικά” € ΅Ά");
    row("Windows-1254 / cp-1254", "CP1254", "Türkçe karakterler: ğüşıöç ĞÜŞİÖÇ €");
    row("Windows-1256 / cp-1256", "CP1256", "خطأ في الاتصال، گچپژ «نص»");
}

// iconv's bytes are the reference in both directions: our encoder must produce them, and our
// decoder must turn them back into the text.
void TestTerminalCodec::samples()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, iconvName);
    QFETCH(QString, text);
    const IconvReference iconv(iconvName.constData());
    auto codec = makeTerminalCodec(entry);

    const std::optional<QByteArray> bytes = iconv.encode(text);
    // Separates a badly chosen sample from a codec fault, since a new row may contain a character
    // its set does not have.
    QVERIFY2(bytes, "the sample holds a character iconv cannot encode");
    QVERIFY(bytes->size() > 10);
    QCOMPARE(hex(codec->encode(text)), hex(*bytes));
    QCOMPARE(decodeAlone(*codec, *bytes), text);
}

// Each row puts bad bytes between "a" and "z". The closing letter must not be a hex digit, because
// the \x escape before it would take it in.
void TestTerminalCodec::malformedUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("lone continuation") << QByteArray("a\x80z");
    // C0 AF carries the value 0x2F, a slash, in two bytes; UTF-8 allows only the shortest form.
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAFz");
    // ED A0 80 works out to U+D800, which UTF-8 may not carry.
    QTest::newRow("surrogate half") << QByteArray("a\xED\xA0\x80z");
    // F4 90 80 80 works out to 0x110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("a\xF4\x90\x80\x80z");
    QTest::newRow("invalid lead") << QByteArray("a\xFFz");
    // E4 B8 begins a three-byte character, and "z" arrives where the third byte belongs; it must
    // survive as text.
    QTest::newRow("cut by ASCII") << QByteArray("a\xE4\xB8z");
}

// iconv refuses these; ours keeps the text around them and marks the break with U+FFFD.
void TestTerminalCodec::malformedUtf8()
{
    QFETCH(QByteArray, bytes);
    const IconvReference iconv("UTF-8");
    // Confirms that the row really is malformed, so a mistyped one cannot pass as a test of
    // replacement.
    QVERIFY(!iconv.decode(bytes));
    auto codec = makeTerminalCodec(Utf8);
    const QString got = decodeAlone(*codec, bytes);
    QVERIFY2(got.startsWith(QLatin1Char('a')) && got.endsWith(QLatin1Char('z')), qPrintable(codePoints(got)));
    const QString middle = got.mid(1, got.size() - 2);
    QVERIFY(!middle.isEmpty());
    // The number of U+FFFD is left open, as one bad sequence may be marked once or once per byte;
    // anything else between the letters fails.
    QCOMPARE(middle, QString(middle.size(), QChar(0xFFFD)));
}

void TestTerminalCodec::splitAtEveryOffset_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("text");
    QTest::newRow("GBK") << Gbk
                         << QString::fromUtf8("[root@服务器 ~]# ls\r\n日志文件 配置.conf\t数据库备份\r\n进度：100％ 完成，耗时 3 秒。");
    QTest::newRow("Big5") << Big5
                          << QString::fromUtf8("[使用者@主機 ~]$ cat 說明.txt\r\n繁體中文測試：檔案、目錄、權限。\r\n完成！");
    QTest::newRow("UTF-8") << Utf8 << QString::fromUtf8("状态 ok — naïve 😀 𠀀 Ελλάδα\r\n");
}

// A server's output reaches us in chunks cut anywhere: every two-piece cut, and the text
// byte by byte, give what the whole text gives.
void TestTerminalCodec::splitAtEveryOffset()
{
    QFETCH(QString, entry);
    QFETCH(QString, text);
    auto codec = makeTerminalCodec(entry);
    const QByteArray bytes = codec->encode(text);
    // The sample texts contain no question mark, so one in the bytes means that a character could
    // not be encoded. New samples have to keep to this.
    QVERIFY(!bytes.contains('?'));
    QCOMPARE(decodeAlone(*codec, bytes), text);

    // Runs from 1 to size minus 1, so neither piece is empty and each cut inside a multi-byte
    // character is tried.
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        QString joined = codec->decode(QByteArrayView(bytes).first(cut));
        joined += codec->decode(QByteArrayView(bytes).sliced(cut));
        // Has to add nothing when the text ends on a whole character, and it clears the codec for
        // the next cut.
        joined += codec->finish();
        QVERIFY2(joined == text, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }

    QString byByte;
    // The view covers a loop variable that is gone after the pass, so decode has to store a held
    // byte itself and not keep the view.
    for (const char b : bytes)
        byByte += codec->decode(QByteArrayView(&b, 1));
    byByte += codec->finish();
    QCOMPARE(byByte, text);
}

void TestTerminalCodec::finishEndsACutSequence()
{
    for (const QString &entry : {Gbk, Big5, Utf8}) {
        auto codec = makeTerminalCodec(entry);
        const QByteArray han = codec->encode(QStringLiteral("中"));
        // A failed encoding would be the single byte "?", which could not be cut; a real one has
        // two bytes in GBK and Big5 and three in UTF-8.
        QVERIFY(han.size() >= 2);
        // The first byte alone yields no text yet, not even a replacement, because the rest may
        // still come.
        QCOMPARE(codec->decode(han.first(1)), QString());
        QCOMPARE(codec->finish(), QString(QChar(0xFFFD)));
        // The held byte is gone: the next stream starts afresh.
        QCOMPARE(decodeAlone(*codec, "ok"), QStringLiteral("ok"));
    }
}

// Names are not guessed at: an empty one, a short form such as "gbk" and a Latin number outside
// the table all give a working UTF-8 codec, never a null pointer.
void TestTerminalCodec::unknownNameIsUtf8()
{
    for (const QString &name : {QString(), QStringLiteral("UTF-8"), QStringLiteral("gbk"), QStringLiteral("Latin 12 / ISO 8859-12")}) {
        auto codec = makeTerminalCodec(name);
        QVERIFY(codec);
        QCOMPARE(codec->charsetName(), QStringLiteral("UTF-8"));
        // Decoding a real character shows that the codec behaves as UTF-8 and does not merely
        // report the name.
        QCOMPARE(decodeAlone(*codec, "\xE4\xB8\xAD"), QStringLiteral("中"));
    }
}

// The tests need no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestTerminalCodec)
#include "tst_terminalcodec.moc"
