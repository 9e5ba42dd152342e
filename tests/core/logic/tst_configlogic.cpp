#include "LogicTestFixture.h"
#include "../model/RawBox.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "platform/secrets/MasterKey.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace tavrix;
using namespace tavrix::test;

namespace {

ConfigOption choice(qint64 id, const QString &name, const QString &tips)
{
    ConfigOption o;
    o.id = id;
    o.name = name;
    o.tips = tips;
    return o;
}

QList<ConfigOption> rightClickChoices()
{
    return {choice(1, QStringLiteral("粘贴"), QStringLiteral("粘贴")),
            choice(2, QStringLiteral("打开右键菜单"), QStringLiteral("打开右键菜单"))};
}

std::shared_ptr<ConfigItem> setting(const QString &name, const QString &type, const QVariant &value,
                                    std::optional<QList<ConfigOption>> options = std::nullopt,
                                    const QString &tips = QString(), const QString &group = QStringLiteral("终端"))
{
    auto c = std::make_shared<ConfigItem>();
    c->name = name;
    c->tips = tips;
    c->type = type;
    c->value = value;
    c->options = std::move(options);
    c->group = group;
    return c;
}

QStringList namesOf(const QList<std::shared_ptr<ConfigItem>> &items)
{
    QStringList names;
    for (const auto &i : items)
        names.append(i->name);
    return names;
}

const QStringList kDefaultNames{"font_family", "font_family_term", "is_first_run", "is_import_old_data", "open_sync",
                                "right_click_func", "select_copy", "sftp_auto_follow", "sftp_download_path",
                                "shortcuts", "syn_pwd", "sync_time", "term_auto_close_menu", "term_auto_open_panel",
                                "term_command_tips", "term_font_size", "theme_model"};

} // namespace

Q_DECLARE_METATYPE(std::shared_ptr<ConfigItem>)

// The seventeen settings: what a first start stores, how stored items are merged with
// the defaults, and reading and writing by name.
class TestConfigLogic : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;

    static std::shared_ptr<ConfigServiceLogic> settings() { return ServiceContainer::instance().ensure<ConfigServiceLogic>(); }

    // Registers the logic as start-up does and waits for its merge.
    bool startSettings()
    {
        const auto logic = settings();
        return QTest::qWaitFor([&] { return logic->state->configs.size() >= kDefaultNames.size(); }, 10000);
    }

    std::shared_ptr<ConfigItem> stored(const QString &name)
    {
        return m_fixture.box<ConfigItem>(QStringLiteral("configs")).get(name);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    void init() { QVERIFY(m_fixture.start()); }
    void cleanup() { m_fixture.stop(); }

    void firstStartStoresTheSeventeenInKeyOrder()
    {
        QVERIFY(startSettings());
        QCOMPARE(namesOf(settings()->state->configs.value()), kDefaultNames);
        QCOMPARE(m_fixture.box<ConfigItem>(QStringLiteral("configs")).length(), 17);
        QCOMPARE(settings()->state->version.value(), QStringLiteral("2.0.4"));
    }

    void defaultValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("options");
        QTest::newRow("shortcuts") << "shortcuts"
                                   << "杂项"
                                   << "text" << QVariant(QString()) << -1;
        QTest::newRow("is_first_run") << "is_first_run"
                                      << "杂项"
                                      << "switch" << QVariant(true) << -1;
        QTest::newRow("is_import_old_data") << "is_import_old_data"
                                            << "杂项"
                                            << "switch" << QVariant(false) << -1;
        QTest::newRow("syn_pwd") << "syn_pwd"
                                 << "杂项"
                                 << "text" << QVariant(QString()) << -1;
        QTest::newRow("right_click_func") << "right_click_func"
                                          << "终端"
                                          << "option" << QVariant(qint64(2)) << 2;
        QTest::newRow("sync_time") << "sync_time"
                                   << "终端"
                                   << "option" << QVariant(qint64(1)) << 2;
        QTest::newRow("term_font_size") << "term_font_size"
                                        << "终端"
                                        << "number" << QVariant(qint64(16)) << -1;
        QTest::newRow("select_copy") << "select_copy"
                                     << "终端"
                                     << "switch" << QVariant(true) << -1;
        QTest::newRow("sftp_auto_follow") << "sftp_auto_follow"
                                          << "终端"
                                          << "switch" << QVariant(true) << -1;
        QTest::newRow("term_command_tips") << "term_command_tips"
                                           << "终端"
                                           << "switch" << QVariant(false) << -1;
        QTest::newRow("open_sync") << "open_sync"
                                   << "杂项"
                                   << "switch" << QVariant(false) << -1;
        QTest::newRow("term_auto_close_menu") << "term_auto_close_menu"
                                              << "终端"
                                              << "switch" << QVariant(false) << -1;
        QTest::newRow("term_auto_open_panel") << "term_auto_open_panel"
                                              << "终端"
                                              << "switch" << QVariant(true) << -1;
        QTest::newRow("font_family_term") << "font_family_term"
                                          << "终端"
                                          << "text" << QVariant(QStringLiteral("默认")) << -1;
        QTest::newRow("theme_model") << "theme_model"
                                     << "通用"
                                     << "option" << QVariant(qint64(1)) << 2;
        QTest::newRow("font_family") << "font_family"
                                     << "通用"
                                     << "text" << QVariant(QStringLiteral("默认")) << -1;
    }

    void defaultValues()
    {
        QFETCH(QString, name);
        QFETCH(QString, group);
        QFETCH(QString, type);
        QFETCH(QVariant, value);
        QFETCH(int, options);
        QVERIFY(startSettings());
        m_fixture.restart(); // read back from the file, not from the objects just made
        const auto item = stored(name);
        QVERIFY(item);
        QCOMPARE(item->group, group);
        QCOMPARE(item->type, type);
        QCOMPARE(item->value.typeId(), value.typeId());
        QCOMPARE(item->value, value);
        QVERIFY(!item->tips.isEmpty());
        QCOMPARE(item->options ? int(item->options->size()) : -1, options);
    }

    void downloadPathDefault()
    {
        QVERIFY(startSettings());
        const QString path = stored(QStringLiteral("sftp_download_path"))->value.toString();
        QVERIFY2(path.endsWith(QDir::separator() + QStringLiteral("TavrixDownload")), qPrintable(path));
        QCOMPARE(path, ConfigState::getDownLoadPath());
    }

    void merge_data()
    {
        QTest::addColumn<std::shared_ptr<ConfigItem>>("before");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("tips");
        QTest::addColumn<QString>("group");

        const QString rightTips = QStringLiteral("终端右键点击事件");
        QTest::newRow("same choices keep the value")
            << setting("right_click_func", "option", qint64(1), rightClickChoices(), rightTips)
            << "option" << QVariant(qint64(1)) << rightTips << "终端";
        auto longer = rightClickChoices();
        longer.append(choice(3, "x", "x"));
        QTest::newRow("another number of choices")
            << setting("right_click_func", "option", qint64(1), longer, rightTips) << "option" << QVariant(qint64(2))
            << rightTips << "终端";
        auto otherId = rightClickChoices();
        otherId[0].id = 7;
        QTest::newRow("a choice with another id")
            << setting("right_click_func", "option", qint64(1), otherId, rightTips) << "option" << QVariant(qint64(2))
            << rightTips << "终端";
        auto otherName = rightClickChoices();
        otherName[1].name = QStringLiteral("菜单");
        QTest::newRow("a choice with another name")
            << setting("right_click_func", "option", qint64(1), otherName, rightTips) << "option"
            << QVariant(qint64(2)) << rightTips << "终端";
        auto otherTips = rightClickChoices();
        otherTips[0].tips = QStringLiteral("paste");
        QTest::newRow("a choice with other tips")
            << setting("right_click_func", "option", qint64(1), otherTips, rightTips) << "option"
            << QVariant(qint64(2)) << rightTips << "终端";
        QTest::newRow("no choices stored")
            << setting("right_click_func", "option", qint64(1), std::nullopt, rightTips) << "option"
            << QVariant(qint64(2)) << rightTips << "终端";
        QTest::newRow("changed type resets the value")
            << setting("term_font_size", "text", QStringLiteral("20"), std::nullopt, QStringLiteral("终端默认字体大小(px)"))
            << "number" << QVariant(qint64(16)) << "终端默认字体大小(px)"
            << "终端";
        QTest::newRow("same type keeps any value")
            << setting("term_font_size", "number", qint64(99), std::nullopt, QStringLiteral("终端默认字体大小(px)"))
            << "number" << QVariant(qint64(99)) << "终端默认字体大小(px)"
            << "终端";
        QTest::newRow("other tips are replaced, the value kept")
            << setting("term_font_size", "number", qint64(12), std::nullopt, QStringLiteral("font size"))
            << "number" << QVariant(qint64(12)) << "终端默认字体大小(px)"
            << "终端";
        QTest::newRow("a text in a switch is reset")
            << setting("select_copy", "switch", QStringLiteral("yes"), std::nullopt, QStringLiteral("终端选中文本自动复制"))
            << "switch" << QVariant(true) << "终端选中文本自动复制"
            << "终端";
        QTest::newRow("a text in a number is reset")
            << setting("term_font_size", "number", QStringLiteral("big"), std::nullopt, QStringLiteral("终端默认字体大小(px)"))
            << "number" << QVariant(qint64(16)) << "终端默认字体大小(px)"
            << "终端";
        QTest::newRow("no value in an option is reset")
            << setting("theme_model", "option", QVariant(), std::nullopt, QStringLiteral("主题模式"), "通用") << "option"
            << QVariant(qint64(1)) << "主题模式"
            << "通用";
        QTest::newRow("the stored group stays")
            << setting("font_family", "text", QStringLiteral("Noto Sans"), std::nullopt, QStringLiteral("系统字体"), "界面")
            << "text" << QVariant(QStringLiteral("Noto Sans")) << "系统字体"
            << "界面";
        QTest::newRow("an item that is no default stays")
            << setting("legacy_flag", "switch", true, std::nullopt, QStringLiteral("old")) << "switch" << QVariant(true)
            << "old"
            << "终端";
    }

    void merge()
    {
        QFETCH(std::shared_ptr<ConfigItem>, before);
        QFETCH(QString, type);
        QFETCH(QVariant, value);
        QFETCH(QString, tips);
        QFETCH(QString, group);
        TVX_OK(m_fixture.box<ConfigItem>(QStringLiteral("configs")).put(before->name, before));
        m_fixture.restart();
        QVERIFY(startSettings());
        QVERIFY(namesOf(settings()->state->configs.value()).contains(before->name));
        m_fixture.restart();
        const auto after = stored(before->name);
        QVERIFY(after);
        QCOMPARE(after->type, type);
        QCOMPARE(after->value, value);
        QCOMPARE(after->tips, tips);
        QCOMPARE(after->group, group);
        if (before->name == QLatin1String("right_click_func")) {
            QVERIFY(after->options);
            QVERIFY(ConfigState::areOptionsEqual(*after->options, rightClickChoices()));
        }
        const int expected = kDefaultNames.contains(before->name) ? 17 : 18;
        QCOMPARE(m_fixture.box<ConfigItem>(QStringLiteral("configs")).length(), expected);
    }

    void loadConfigOfAnUnstoredNameGivesNothing()
    {
        // Before the first merge has stored anything, and for a name that is no setting.
        const auto early = QCoro::waitFor(ConfigServiceLogic().loadConfig(QStringLiteral("term_font_size")));
        QVERIFY(early.ok());
        QVERIFY(!early.value());
        QVERIFY(startSettings());
        const auto none = QCoro::waitFor(settings()->loadConfig(QStringLiteral("no_such_setting")));
        QVERIFY(none.ok());
        QVERIFY(!none.value());
        const auto some = QCoro::waitFor(settings()->loadConfig(QStringLiteral("term_font_size")));
        QVERIFY(some.ok() && some.value());
        QCOMPARE(some.value()->value, QVariant(qint64(16)));
    }

    void updateConfig()
    {
        QVERIFY(startSettings());
        QSignalSpy changed(&settings()->state->configs, &ObservableBase::changed);
        TVX_OK(settings()->updateConfig(QStringLiteral("theme_model"), qint64(2)));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(stored(QStringLiteral("theme_model"))->value, QVariant(qint64(2)));
        m_fixture.restart();
        QVERIFY(startSettings());
        QCOMPARE(stored(QStringLiteral("theme_model"))->value, QVariant(qint64(2)));

        // A name that is not stored creates nothing and announces nothing.
        QSignalSpy again(&settings()->state->configs, &ObservableBase::changed);
        TVX_OK(settings()->updateConfig(QStringLiteral("no_such_setting"), true));
        QCOMPARE(again.count(), 0);
        QVERIFY(!stored(QStringLiteral("no_such_setting")));
        QCOMPARE(settings()->state->configs.size(), 17);
    }

    // A write that fails leaves the setting as the file holds it, in the box and in the
    // state the pages read: without a master key a secret setting cannot be written.
    void updateConfigThatCannotBeWrittenChangesNothing()
    {
        QVERIFY(startSettings());
        TVX_OK(settings()->updateConfig(QStringLiteral("syn_pwd"), QStringLiteral("first")));
        const auto shown = [] {
            for (const std::shared_ptr<ConfigItem> &config : settings()->state->configs)
                if (config->name == QLatin1String("syn_pwd"))
                    return config->value;
            return QVariant();
        };
        QCOMPARE(shown(), QVariant(QStringLiteral("first")));

        secrets::MasterKey::instance().clear();
        QSignalSpy changed(&settings()->state->configs, &ObservableBase::changed);
        const auto written = QCoro::waitFor(settings()->updateConfig(QStringLiteral("syn_pwd"), QStringLiteral("second")));
        QVERIFY(QCoro::waitFor(secrets::MasterKey::instance().init()).ok());
        QVERIFY(!written.ok());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(stored(QStringLiteral("syn_pwd"))->value, QVariant(QStringLiteral("first")));
        QCOMPARE(shown(), QVariant(QStringLiteral("first")));
        m_fixture.restart();
        QVERIFY(startSettings());
        QCOMPARE(stored(QStringLiteral("syn_pwd"))->value, QVariant(QStringLiteral("first")));
    }

    void saveConfigWritesWithoutMerging()
    {
        QVERIFY(startSettings());
        QSignalSpy changed(&settings()->state->configs, &ObservableBase::changed);
        const auto item = QCoro::waitFor(settings()->loadConfig(QStringLiteral("is_import_old_data"))).value();
        item->value = true;
        TVX_OK(settings()->saveConfig(item));
        QCOMPARE(changed.count(), 0);
        // Not even a value its type cannot hold is corrected: that waits for the next merge.
        TVX_OK(settings()->saveConfig(setting("term_font_size", "number", QStringLiteral("big"))));
        m_fixture.restart();
        QCOMPARE(stored(QStringLiteral("is_import_old_data"))->value, QVariant(true));
        QCOMPARE(stored(QStringLiteral("term_font_size"))->value, QVariant(QStringLiteral("big")));
    }

    // The sync password is a secret: never in the clear in the box file.
    void syncPasswordIsSealedAtRest()
    {
        QVERIFY(startSettings());
        const QString password = QStringLiteral("sync-pw-Zq81!");
        TVX_OK(settings()->updateConfig(QStringLiteral("syn_pwd"), password));
        TVX_OK(settings()->updateConfig(QStringLiteral("shortcuts"), QStringLiteral("[]")));
        QFile file(QDir(m_fixture.folder()).filePath(QStringLiteral("configs.box")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains(password.toUtf8()));
        QVERIFY(bytes.contains("[]")); // other texts stay as they are
        m_fixture.restart();
        QCOMPARE(stored(QStringLiteral("syn_pwd"))->value, QVariant(password));
    }

    // A sync password that an earlier version stored in the clear is read as it is, and
    // sealed when the setting is written next.
    void clearSyncPasswordIsReadAndSealedAtTheNextWrite()
    {
        using namespace rawbox;
        const QString password = QStringLiteral("old-clear-pw-77");
        const QString path = QDir(m_fixture.folder()).filePath(QStringLiteral("configs.box"));
        const auto fileBytes = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(frame("syn_pwd", recordV(6, {{0, textV("syn_pwd")}, {1, textV("云同步密码")}, {2, textV("text")}, {3, textV(password)}, {4, nullV()}, {5, textV("杂项")}})));
        }
        QVERIFY(fileBytes().contains(password.toUtf8()));
        QVERIFY(startSettings()); // the merge leaves a fitting text item as it is
        const auto read = QCoro::waitFor(settings()->loadConfig(QStringLiteral("syn_pwd")));
        QVERIFY(read.ok() && read.value());
        QCOMPARE(read.value()->value, QVariant(password));
        TVX_OK(settings()->saveConfig(read.value()));
        m_fixture.restart();
        QCOMPARE(stored(QStringLiteral("syn_pwd"))->value, QVariant(password));
        // The frame that now holds the setting (the last one of its key) is sealed.
        QByteArray latest;
        for (const Frame &f : frames(fileBytes())) {
            if (f.key == QLatin1String("syn_pwd"))
                latest = f.bytes;
        }
        QVERIFY(!latest.isEmpty());
        QVERIFY(!latest.contains(password.toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestConfigLogic)
#include "tst_configlogic.moc"
