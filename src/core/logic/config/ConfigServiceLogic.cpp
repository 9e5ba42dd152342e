#include "ConfigServiceLogic.h"

#include "core/reactive/ServiceContainer.h"

#include <algorithm>

#include <QDir>
#include <QStandardPaths>

#include <cmath>

namespace tavrix {

namespace {

ConfigOption option(qint64 id, const QString &name, const QString &tips)
{
    ConfigOption o;
    o.id = id;
    o.name = name;
    o.tips = tips;
    return o;
}

std::shared_ptr<ConfigItem> item(const QString &group, const QString &name, const QString &tips, const QString &type,
                                 QVariant value, std::optional<QList<ConfigOption>> options = std::nullopt)
{
    auto c = std::make_shared<ConfigItem>();
    c->group = group;
    c->name = name;
    c->tips = tips;
    c->type = type;
    c->value = std::move(value);
    c->options = std::move(options);
    return c;
}

QVariant wholeValue(qint64 n)
{
    return QVariant::fromValue(n);
}

} // namespace

std::optional<qint64> wholeNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) < 9.0e15)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool ConfigState::valueFitsType(const QVariant &value, const QString &type)
{
    if (type == QLatin1String("text"))
        return value.typeId() == QMetaType::QString;
    if (type == QLatin1String("switch"))
        return value.typeId() == QMetaType::Bool;
    if (type == QLatin1String("option") || type == QLatin1String("number"))
        return wholeNumber(value).has_value();
    return true; // a type the defaults do not know puts no rule on its value
}

QString ConfigState::getDownLoadPath()
{
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QDir::homePath();
    return QDir::toNativeSeparators(downloads) + QDir::separator() + QStringLiteral("TavrixDownload");
}

QList<std::shared_ptr<ConfigItem>> ConfigState::getDefaultConfigs()
{
    QList<std::shared_ptr<ConfigItem>> items;
    for (const Default &d : defaultTable())
        items.append(d.item);
    return items;
}

std::optional<ConfigRange> ConfigState::rangeOf(const QString &name)
{
    for (const Default &d : defaultTable())
        if (d.item->name == name)
            return d.range;
    return std::nullopt;
}

std::optional<double> ConfigState::readNumber(const QVariant &value)
{
    // Stored numbers may be whole or real, and older data holds them as text.
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<double> ConfigState::numberOf(const QString &name, const QVariant &value)
{
    const std::optional<double> number = readNumber(value);
    return number ? std::optional<double>(withinRange(name, *number)) : std::nullopt;
}

double ConfigState::withinRange(const QString &name, double value)
{
    const std::optional<ConfigRange> range = rangeOf(name);
    return range ? std::clamp(value, range->min, range->max) : value;
}

std::optional<double> ConfigState::number(const QString &name) const
{
    const std::shared_ptr<ConfigItem> item = stored(name);
    return item ? numberOf(name, item->value) : std::nullopt;
}

bool ConfigState::isOn(const QString &name) const
{
    const std::shared_ptr<ConfigItem> item = stored(name);
    return item && item->value.typeId() == QMetaType::Bool && item->value.toBool();
}

std::optional<qint64> ConfigState::whole(const QString &name) const
{
    const std::shared_ptr<ConfigItem> item = stored(name);
    return item ? wholeNumber(item->value) : std::nullopt;
}

QList<ConfigState::Default> ConfigState::defaultTable()
{
    const QString misc = QStringLiteral("杂项");
    const QString term = QStringLiteral("终端");
    const QString general = QStringLiteral("通用");
    const QString text = QStringLiteral("text");
    const QString toggle = QStringLiteral("switch");
    const QString choice = QStringLiteral("option");
    const QString number = QStringLiteral("number");
    // The terminal stays readable and drawable within this range of font sizes.
    const ConfigRange fontSizes{6, 72};
    // Made anew on every call: the merge stores these very items.
    return {
        item(misc, ConfigKeys::shortcuts(), QStringLiteral("快捷键映射配置"), text, QString()),
        item(misc, ConfigKeys::isFirstRun(), QStringLiteral("是否初次启动"), toggle, true),
        item(misc, ConfigKeys::isImportOldData(), QStringLiteral("是否已经导入旧数据"), toggle, false),
        item(misc, ConfigKeys::synPwd(), QStringLiteral("云同步密码"), text, QString()),
        item(term, ConfigKeys::rightClickFunc(), QStringLiteral("终端右键点击事件"), choice, wholeValue(2),
             QList<ConfigOption>{option(1, QStringLiteral("粘贴"), QStringLiteral("粘贴")),
                                 option(2, QStringLiteral("打开右键菜单"), QStringLiteral("打开右键菜单"))}),
        item(term, ConfigKeys::syncTime(), QStringLiteral("云同步自动同步时机"), choice, wholeValue(1),
             QList<ConfigOption>{option(1, QStringLiteral("软件关闭前"), QStringLiteral("软件关闭前")),
                                 option(2, QStringLiteral("发生修改时"), QStringLiteral("发生修改时"))}),
        {item(term, ConfigKeys::termFontSize(), QStringLiteral("终端默认字体大小(px)"), number, wholeValue(16)), fontSizes},
        item(term, ConfigKeys::selectCopy(), QStringLiteral("终端选中文本自动复制"), toggle, true),
        item(term, ConfigKeys::sftpAutoFollow(), QStringLiteral("SFTP自动跟随终端CD跳转目录"), toggle, true),
        item(term, ConfigKeys::termCommandTips(), QStringLiteral("快捷命令输入提示"), toggle, false),
        item(misc, ConfigKeys::openSync(), QStringLiteral("是否开启云同步"), toggle, false),
        item(term, ConfigKeys::termAutoCloseMenu(), QStringLiteral("打开终端时自动关闭左侧菜单"), toggle, false),
        item(term, ConfigKeys::termAutoOpenPanel(), QStringLiteral("打开终端时自动打开右侧监控面板"), toggle, true),
        item(term, ConfigKeys::fontFamilyTerm(), QStringLiteral("终端字体"), text, QStringLiteral("默认")),
        item(general, ConfigKeys::themeModel(), QStringLiteral("主题模式"), choice, wholeValue(1),
             QList<ConfigOption>{option(1, QStringLiteral("暗色"), QStringLiteral("暗色模式")),
                                 option(2, QStringLiteral("亮色"), QStringLiteral("亮色模式"))}),
        item(general, ConfigKeys::fontFamily(), QStringLiteral("系统字体"), text, QStringLiteral("默认")),
        item(general, ConfigKeys::sftpDownloadPath(), QStringLiteral("Sftp文件默认下载路径"), text, getDownLoadPath()),
    };
}

bool ConfigState::areOptionsEqual(const QList<ConfigOption> &stored, const QList<ConfigOption> &defaults)
{
    if (stored.size() != defaults.size())
        return false;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (!(stored[i] == defaults[i]))
            return false;
    }
    return true;
}

QCoro::Task<Result<void>> ConfigState::fetchConfigs(Box<ConfigItem> box)
{
    for (const auto &d : getDefaultConfigs()) {
        const std::shared_ptr<ConfigItem> s = box.get(d->name);
        if (!s) {
            const Result<void> written = co_await box.put(d->name, d);
            if (!written)
                co_return written;
            continue;
        }
        if (s->tips != d->tips) {
            s->tips = d->tips;
            const Result<void> written = co_await box.put(d->name, s);
            if (!written)
                co_return written;
        }
        // A value that its type cannot hold is reset like one whose type changed.
        if (s->type != d->type || !valueFitsType(s->value, d->type)) {
            s->type = d->type;
            s->value = d->value;
            const Result<void> written = co_await box.put(d->name, s);
            if (!written)
                co_return written;
        }
        if (!d->options)
            continue;
        if (!s->options || !areOptionsEqual(*s->options, *d->options)) {
            s->options = d->options;
            s->value = d->value;
        }
        const Result<void> written = co_await box.put(d->name, s);
        if (!written)
            co_return written;
    }
    configs.set(box.values());
    co_return {};
}

ConfigServiceLogic::ConfigServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<ConfigState>()))
{
}

void ConfigServiceLogic::onInit()
{
    finishInBackground("Merging the settings", initBox());
}

QCoro::Task<Result<void>> ConfigServiceLogic::initBox()
{
    auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    co_return co_await state->fetchConfigs(box.value());
}

QCoro::Task<Result<std::shared_ptr<ConfigItem>>> ConfigServiceLogic::loadConfig(QString name)
{
    auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    co_return box->get(name);
}

QCoro::Task<Result<void>> ConfigServiceLogic::saveConfig(std::shared_ptr<ConfigItem> item)
{
    const QString key = item ? item->name : QString();
    co_return co_await m_box.put(key, std::move(item));
}

QCoro::Task<Result<void>> ConfigServiceLogic::updateConfig(QString name, QVariant value)
{
    auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    const std::shared_ptr<ConfigItem> stored = box->get(name);
    if (!stored)
        co_return {};
    // A new record, so that the one the box holds stays what the file holds when the
    // write fails.
    auto updated = std::make_shared<ConfigItem>(*stored);
    updated->value = std::move(value);
    const Result<void> written = co_await box->put(name, updated);
    if (!written)
        co_return written;
    co_return co_await state->fetchConfigs(box.value());
}

} // namespace tavrix
