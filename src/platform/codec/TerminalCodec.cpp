#include "platform/codec/TerminalCodec.h"

#include "platform/codec/IcuCodec.h"
#include "platform/codec/Iso885916Codec.h"

#include <array>

namespace tavrix::codec {

namespace {

using Adjustments = IcuCodec::Adjustments;
using CodeRange = IcuCodec::CodeRange;

struct Entry {
    const char *name;    // shown to the user and stored with the host
    const char *charset; // the character set it stands for
    const char *icuName; // ICU's converter; none where the set is our own table
    Adjustments adjustments = {};
};

// The bytes of 0x80-0x9F a Windows code page leaves undefined come out of ICU as the C1
// controls of the same value; no defined byte gives one.
constexpr CodeRange C1[] = {{0x80, 0x9F}};
// Code page 1253 also leaves 0xAA undefined, which ICU's table fills with U+00AA.
constexpr CodeRange C1AndOrdinalA[] = {{0x80, 0x9F}, {0xAA, 0xAA}};
// The user-defined areas of GBK and Big5 (and the stray byte 0xFF), which ICU hands out as
// private-use characters. Big5 keeps the ETEN extension C6A1-C8FE, which glibc's Big5
// also places at U+F6B1-U+F848.
constexpr CodeRange GbkPrivateUse[] = {{0xE000, 0xF8FF}};
constexpr CodeRange Big5PrivateUse[] = {{0xE000, 0xF6B0}, {0xF849, 0xF8FF}};

constexpr Adjustments WindowsPage{C1};
constexpr Adjustments PcControlOrder{{}, true};

constexpr const char *Utf8 = "UTF-8";

// ICU's "GBK" is Microsoft's code page 936 and its "Big5" code page 950, which decode every
// character of the usual GBK and Big5 tables the same; they differ in the user-defined
// areas (private use in ICU, nothing in the usual tables).
constexpr std::array<Entry, 28> Entries = {{
    {"utf-8", Utf8, Utf8},
    {"gbk (compatible with GB-2312)", "GBK", "GBK", Adjustments{GbkPrivateUse}},
    {"KOI8", "KOI8-R", "KOI8-R"},
    {"KOI8-R", "KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-U", "KOI8-U"},
    {"Big5", "Big5", "Big5", Adjustments{Big5PrivateUse}},
    {"cp-850", "IBM850", "ibm-850", PcControlOrder},
    {"Latin 1 / ISO 8859-1", "ISO-8859-1", "ISO-8859-1"},
    {"Latin 2 / ISO 8859-2", "ISO-8859-2", "ISO-8859-2"},
    {"Latin 3 / ISO 8859-3", "ISO-8859-3", "ISO-8859-3"},
    {"Latin 4 / ISO 8859-4", "ISO-8859-4", "ISO-8859-4"},
    {"Latin 5 / ISO 8859-5", "ISO-8859-5", "ISO-8859-5"},
    {"Latin 6 / ISO 8859-6", "ISO-8859-6", "ISO-8859-6"},
    {"Latin 7 / ISO 8859-7", "ISO-8859-7", "ISO-8859-7"},
    {"Latin 8 / ISO 8859-8", "ISO-8859-8", "ISO-8859-8"},
    {"Latin 9 / ISO 8859-9", "ISO-8859-9", "ISO-8859-9"},
    {"Latin 10 / ISO 8859-10", "ISO-8859-10", "ISO-8859-10"},
    {"Latin 11 / ISO 8859-11", "ISO-8859-11", "ISO-8859-11"},
    {"Latin 13 / ISO 8859-13", "ISO-8859-13", "ISO-8859-13"},
    {"Latin 14 / ISO 8859-14", "ISO-8859-14", "ISO-8859-14"},
    {"Latin 15 / ISO 8859-15", "ISO-8859-15", "ISO-8859-15"},
    {"Latin 16 / ISO 8859-16", "ISO-8859-16", nullptr},
    {"Windows-1250 / cp-1250", "windows-1250", "windows-1250", WindowsPage},
    {"Windows-1251 / cp-1251", "windows-1251", "windows-1251", WindowsPage},
    {"Windows-1252 / cp-1252", "windows-1252", "windows-1252", WindowsPage},
    {"Windows-1253 / cp-1253", "windows-1253", "windows-1253", Adjustments{C1AndOrdinalA}},
    {"Windows-1254 / cp-1254", "windows-1254", "windows-1254", WindowsPage},
    {"Windows-1256 / cp-1256", "windows-1256", "windows-1256", WindowsPage},
}};

std::unique_ptr<TerminalCodec> makeUtf8()
{
    return IcuCodec::open(Utf8, QString::fromLatin1(Utf8));
}

} // namespace

QStringList terminalEncodingNames()
{
    QStringList names;
    names.reserve(qsizetype(Entries.size()));
    for (const Entry &entry : Entries)
        names.append(QString::fromLatin1(entry.name));
    return names;
}

std::unique_ptr<TerminalCodec> makeTerminalCodec(const QString &encodingName)
{
    for (const Entry &entry : Entries) {
        if (encodingName != QLatin1StringView(entry.name))
            continue;
        if (!entry.icuName)
            return std::make_unique<Iso885916Codec>();
        if (auto codec = IcuCodec::open(entry.icuName, QString::fromLatin1(entry.charset),
                                        entry.adjustments))
            return codec;
        break; // a converter missing from ICU's data: the terminal still works in UTF-8
    }
    return makeUtf8();
}

} // namespace tavrix::codec
