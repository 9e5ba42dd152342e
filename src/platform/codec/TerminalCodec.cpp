#include "platform/codec/TerminalCodec.h"

#include "platform/codec/IcuCodec.h"
#include "platform/codec/Iso885916Codec.h"

#include <array>

namespace tavrix::codec {

namespace {

using Quirk = IcuCodec::Quirk;

struct Entry {
    const char *name;    // shown to the user and stored with the host
    const char *charset; // the character set it stands for
    const char *icuName; // ICU's converter; none where the set is our own table
    Quirk quirk = Quirk::None;
};

const char *const Utf8 = "UTF-8";

// ICU's "GBK" is Microsoft's code page 936 and its "Big5" code page 950, which agree with
// the usual GBK and Big5 tables but for the user-defined areas (private use in ICU).
constexpr std::array<Entry, 28> Entries = {{
    {"utf-8", Utf8, Utf8},
    {"gbk (compatible with GB-2312)", "GBK", "GBK"},
    {"KOI8", "KOI8-R", "KOI8-R"},
    {"KOI8-R", "KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-U", "KOI8-U"},
    {"Big5", "Big5", "Big5"},
    {"cp-850", "IBM850", "ibm-850", Quirk::PcControlOrder},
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
    {"Windows-1250 / cp-1250", "windows-1250", "windows-1250", Quirk::UndefinedC1},
    {"Windows-1251 / cp-1251", "windows-1251", "windows-1251", Quirk::UndefinedC1},
    {"Windows-1252 / cp-1252", "windows-1252", "windows-1252", Quirk::UndefinedC1},
    {"Windows-1253 / cp-1253", "windows-1253", "windows-1253", Quirk::UndefinedC1},
    {"Windows-1254 / cp-1254", "windows-1254", "windows-1254", Quirk::UndefinedC1},
    {"Windows-1256 / cp-1256", "windows-1256", "windows-1256", Quirk::UndefinedC1},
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
                                        entry.quirk))
            return codec;
        break; // a converter missing from ICU's data: the terminal still works in UTF-8
    }
    return makeUtf8();
}

} // namespace tavrix::codec
