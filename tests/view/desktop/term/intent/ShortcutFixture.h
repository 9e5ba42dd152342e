#pragma once

#include "view/desktop/term/TermTestFixture.h"
#include "core/model/config_models/ConfigItem.h"
#include "core/model/config_models/ShortcutModel.h"
#include "platform/terminal/TerminalController.h"

namespace tavrix::test {

// The exact text a first start stores in the setting "shortcuts".
inline QString defaultShortcutsJson()
{
    const auto b = [](const char *name, const char *description, bool ctrl, bool shift, bool alt, const char *key) {
        const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
        return QStringLiteral("{\"name\":\"%1\",\"description\":\"%2\",\"isCtrlEnabled\":%3,\"isShiftEnabled\":%4,"
                              "\"isAltEnabled\":%5,\"targetKey\":\"%6\"}")
            .arg(QString::fromUtf8(name), QString::fromUtf8(description), flag(ctrl), flag(shift), flag(alt),
                 QString::fromUtf8(key));
    };
    const QStringList items{
        b("open_help", "打开快捷键说明", true, false, false, "F1"),
        b("copy", "复制终端内容", true, true, false, "C"),
        b("paste", "粘贴内容到终端", true, true, false, "V"),
        b("all_select", "全选终端内容", true, false, false, "A"),
        b("ai", "打开Ai助手", true, false, false, "R"),
        b("copy_term", "复制当前终端", true, false, false, "N"),
        b("next_term", "切换到下一个标签", false, false, true, "TAB"),
        b("previous_term", "切换到上一个标签", false, false, true, "Q"),
        b("close_term", "关闭当前标签", true, false, false, "W"),
        b("font_add_term", "增大字体", true, false, false, "="),
        b("font_miniSh_term", "减小字体", true, false, false, "-"),
    };
    return u'[' + items.join(u',') + u']';
}

// The terminal fixture with the helpers the key-binding tests share.
class ShortcutFixture : public TermTestFixture {
public:
    Box<ConfigItem> configBox()
    {
        return QCoro::waitFor(RecordStoreHelper::instance().openBox<ConfigItem>(QStringLiteral("configs"))).value();
    }

    // The stored value of a setting; invalid when it is not stored.
    QVariant stored(const QString &name)
    {
        const auto item = configBox().get(name);
        return item ? item->value : QVariant();
    }

    // Writes a setting's value as it is, without the merge.
    bool store(const QString &name, const QVariant &value)
    {
        auto item = configBox().get(name);
        if (!item)
            return false;
        item->value = value;
        return QCoro::waitFor(configs->saveConfig(item)).ok();
    }

    // The bindings loaded at start, once the key map has been built from them.
    bool waitForKeyMap(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return !term->state->shortcutMap.value().isEmpty(); }, timeoutMs);
    }

    // A tab in a row without a connection; what it sends to the shell lands in `sent`.
    std::shared_ptr<TermModel> tab(int group, const QString &key, std::shared_ptr<HostModel> host,
                                   std::shared_ptr<QByteArray> sent = nullptr)
    {
        auto terminal = std::make_unique<TerminalModel>(80, 24);
        auto controller = std::make_unique<TerminalController>(terminal.get());
        auto model = std::make_shared<TermModel>(std::move(terminal), std::move(host), key, std::move(controller), nullptr);
        // After the tab is made: a tab without a shell drops what the terminal sends.
        if (sent)
            model->terminal()->setOutputHandler([sent](QByteArrayView bytes) { sent->append(bytes.data(), bytes.size()); });
        term->state->row(group).insert(key, model);
        term->state->rowCurrentKey(group).set(key);
        return model;
    }
};

} // namespace tavrix::test
