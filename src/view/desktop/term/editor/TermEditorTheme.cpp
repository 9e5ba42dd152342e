#include "TermEditorTheme.h"

#include "QsciHeaders.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>

namespace tavrix {

namespace {

const QHash<QString, TermEditorStyle> &themeStyles()
{
    static const QHash<QString, TermEditorStyle> styles = [] {
        QHash<QString, TermEditorStyle> s;
        const auto put = [&s](std::initializer_list<const char *> names, TermEditorStyle style) {
            for (const char *name : names)
                s.insert(QString::fromLatin1(name), style);
        };
        put({"comment", "quote"}, {QColor(0xA0, 0xA1, 0xA7), true, false});
        put({"doctag", "keyword", "formula"}, {QColor(0xA6, 0x26, 0xA4)});
        put({"section", "name", "selector-tag", "deletion", "subst"}, {QColor(0xE4, 0x56, 0x49)});
        put({"literal"}, {QColor(0x01, 0x84, 0xBB)});
        put({"string", "regexp", "addition", "attribute", "meta-string"}, {QColor(0x50, 0xA1, 0x4F)});
        put({"built_in"}, {QColor(0xC1, 0x84, 0x01)});
        put({"attr", "variable", "template-variable", "type", "selector-class", "selector-attr",
             "selector-pseudo", "number"},
            {QColor(0x98, 0x68, 0x01)});
        put({"symbol", "bullet", "link", "meta"}, {QColor(0x40, 0x78, 0xF2)});
        // Further classes, in keeping with the ones above.
        put({"title"}, {QColor(0x40, 0x78, 0xF2)});
        put({"emphasis"}, {TermEditorTextColor, true, false});
        put({"strong"}, {TermEditorTextColor, false, true});
        return s;
    }();
    return styles;
}

} // namespace

std::optional<TermEditorStyle> termEditorStyleForClass(const QString &tokenClass)
{
    QString name = tokenClass;
    while (!name.isEmpty()) {
        const auto it = themeStyles().constFind(name);
        if (it != themeStyles().constEnd())
            return *it;
        const qsizetype dash = name.indexOf(QLatin1Char('-'));
        if (dash < 0)
            break;
        name = name.mid(dash + 1);
    }
    return std::nullopt;
}

QString termEditorTokenClass(const QString &language, const QString &styleDescription)
{
    const QString d = styleDescription.toLower();
    const QString lang = language.toLower();
    const auto has = [&d](const char *word) { return d.contains(QLatin1String(word)); };

    if (d.isEmpty() || d == QLatin1String("default") || has("operator") || has("error"))
        return {};
    if (d.startsWith(QLatin1String("inactive")))
        return QStringLiteral("comment");
    if (has("doc keyword") || has("javadoc keyword") || has("comment keyword") || has("task marker"))
        return QStringLiteral("doctag");
    if (has("comment"))
        return QStringLiteral("comment");
    if (has("block quote"))
        return QStringLiteral("quote");
    if (lang == QLatin1String("css")) {
        if (has("tag"))
            return QStringLiteral("selector-tag");
        if (has("class selector") || has("id selector"))
            return QStringLiteral("selector-class");
        if (has("pseudo"))
            return QStringLiteral("selector-pseudo");
        if (has("attribute"))
            return QStringLiteral("selector-attr");
        if (has("property"))
            return QStringLiteral("attribute");
        if (has("rule") || has("important"))
            return QStringLiteral("keyword");
        if (has("value"))
            return QStringLiteral("number");
    }
    if (lang == QLatin1String("yaml")) {
        if (has("identifier"))
            return QStringLiteral("attr");
        if (has("reference"))
            return QStringLiteral("symbol");
        if (has("document delimiter") || has("text block"))
            return QStringLiteral("meta");
    }
    if (lang == QLatin1String("properties")) {
        if (has("key"))
            return QStringLiteral("attr");
        if (has("value"))
            return QStringLiteral("string");
        if (has("section"))
            return QStringLiteral("section");
    }
    if (lang == QLatin1String("makefile") && has("target"))
        return QStringLiteral("section");
    if (has("code"))
        return QStringLiteral("code");
    if (has("regular expression") || has("regex"))
        return QStringLiteral("regexp");
    if (has("backtick"))
        return QStringLiteral("subst");
    if (has("escape"))
        return QStringLiteral("char-escape");
    if (has("functions") || has("facilities") || has("user defined") || has("highlighted identifier")
        || has("secondary keyword"))
        return QStringLiteral("built_in");
    if (has("global classes") || has("typedef"))
        return QStringLiteral("type");
    if (has("property"))
        return QStringLiteral("attr");
    if (has("here document") || has("string") || has("character") || has("verbatim") || has("quoted"))
        return QStringLiteral("string");
    if (has("number") || has("numeric") || has("literal"))
        return QStringLiteral("number");
    if (has("json keyword") || has("json-ld keyword") || has("constant"))
        return QStringLiteral("literal");
    if (has("keyword") || has("reserved") || has("directive"))
        return QStringLiteral("keyword");
    if (has("pre-processor") || has("preprocessor") || has("decorator") || has("cdata") || has("sgml"))
        return QStringLiteral("meta");
    if (has("scalar") || has("variable") || has("parameter") || has("hash") || has("array") || has("global")
        || has("instance"))
        return QStringLiteral("variable");
    if (has("attribute"))
        return QStringLiteral("attr");
    if (has("tag"))
        return QStringLiteral("name");
    if (has("entity") || has("symbol"))
        return QStringLiteral("symbol");
    if (has("header") || has("heading") || has("section"))
        return QStringLiteral("section");
    if (has("link") || has("url") || has("iri"))
        return QStringLiteral("link");
    if (has("list item") || has("horizontal rule"))
        return QStringLiteral("bullet");
    if (has("strong"))
        return QStringLiteral("strong");
    if (has("emphasis"))
        return QStringLiteral("emphasis");
    if (has("strike"))
        return QStringLiteral("deletion");
    if (has("class name") || has("function or method name"))
        return QStringLiteral("title");
    return {};
}

void applyTermEditorTheme(QsciLexer *lexer)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(TermEditorFontPointSize);
    lexer->setDefaultColor(TermEditorTextColor);
    lexer->setDefaultPaper(TermEditorBackground);
    lexer->setDefaultFont(font);
    const QString language = QString::fromLatin1(lexer->language());
    for (int style = 0; style <= 255; ++style) {
        const QString description = lexer->description(style);
        if (description.isEmpty())
            continue;
        QFont styleFont = font;
        QColor color = TermEditorTextColor;
        if (const auto themed = termEditorStyleForClass(termEditorTokenClass(language, description))) {
            color = themed->color;
            styleFont.setItalic(themed->italic);
            styleFont.setBold(themed->bold);
        }
        lexer->setColor(color, style);
        lexer->setPaper(TermEditorBackground, style);
        lexer->setFont(styleFont, style);
        lexer->setEolFill(true, style);
    }
}

} // namespace tavrix
