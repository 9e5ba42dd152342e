#include "Messages.h"

namespace tavrix {

namespace {

QString &locale()
{
    static QString current = Messages::ZhCn;
    return current;
}

} // namespace

const QHash<QString, QHash<QString, QString>> &Messages::keys()
{
    static const QHash<QString, QHash<QString, QString>> table = [] {
        const QList<std::pair<QString, QString>> english = {
            {QStringLiteral("确定要退出Tavrix吗？"), QStringLiteral("Are you sure you want to quit Tavrix?")},
            {QStringLiteral("确定"), QStringLiteral("Yes")},
            {QStringLiteral("取消"), QStringLiteral("Cancel")},
            {QStringLiteral("搜索"), QStringLiteral("Search")},
            {QStringLiteral("主机列表"), QStringLiteral("Hosts")},
            {QStringLiteral("快捷命令"), QStringLiteral("Code Snippets")},
            {QStringLiteral("命令市场"), QStringLiteral("Code Store")},
            {QStringLiteral("笔记"), QStringLiteral("Note")},
            {QStringLiteral("主机"), QStringLiteral("Host")},
            {QStringLiteral("搜索主机"), QStringLiteral("Search Host")},
            {QStringLiteral("设置"), QStringLiteral("set up")},
        };
        QHash<QString, QString> zh, en;
        for (const auto &[key, text] : english) {
            zh.insert(key, key);
            en.insert(key, text);
        }
        return QHash<QString, QHash<QString, QString>>{{ZhCn, zh}, {EnUs, en}};
    }();
    return table;
}

const QString &Messages::currentLocale() { return locale(); }
void Messages::setCurrentLocale(const QString &l) { locale() = l; }

const QString &Messages::fallbackLocale()
{
    static const QString fallback = ZhCn;
    return fallback;
}

QString Messages::translate(const QString &key)
{
    const auto &table = keys();
    for (const QString &l : {currentLocale(), fallbackLocale()}) {
        const auto it = table.constFind(l);
        if (it == table.constEnd())
            continue;
        const auto text = it->constFind(key);
        if (text != it->constEnd())
            return *text;
    }
    return key;
}

} // namespace tavrix
