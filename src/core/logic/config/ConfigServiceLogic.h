#pragma once

#include "core/logic/LogicBox.h"
#include "core/model/config_models/ConfigItem.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>
#include <QVariant>

#include <memory>

namespace tavrix {

class ConfigState {
public:
    // Every stored setting, in key (name) order; reloaded after each merge.
    ObservableList<std::shared_ptr<ConfigItem>> configs;
    // The application's version shown by the settings page.
    Observable<QString> version{QStringLiteral("2.0.4")};

    // The loaded item of that name, or null when it is not stored. Views that read a
    // setting at every use take it from here rather than from the box, so their reads
    // cannot race each other.
    std::shared_ptr<ConfigItem> stored(const QString &name) const
    {
        for (const std::shared_ptr<ConfigItem> &config : configs)
            if (config && config->name == name)
                return config;
        return nullptr;
    }

    // Brings the stored settings in line with the defaults, item by item, then reloads
    // configs. The defaults decide label, type and options; a changed type, a changed
    // option list or a value of the wrong kind for the type resets the value to the
    // default. Names and groups are never changed; settings that are not defaults stay.
    QCoro::Task<Result<void>> fetchConfigs(Box<ConfigItem> box);

    // The seventeen defaults, newly made, in the order the merge visits them.
    static QList<std::shared_ptr<ConfigItem>> getDefaultConfigs();
    // Same length, and at each position the same id, name and tips.
    static bool areOptionsEqual(const QList<ConfigOption> &stored, const QList<ConfigOption> &defaults);
    // The user's Downloads folder joined with "TavrixDownload" (the home folder where the
    // system names no Downloads folder).
    static QString getDownLoadPath();
    // Whether a value has the kind a setting of that type holds: a text for "text", a
    // boolean for "switch", a whole number for "option" and "number".
    static bool valueFitsType(const QVariant &value, const QString &type);
};

// All settings: ConfigItem records in the box "configs" under their names, merged with
// the defaults at start and after every updateConfig.
class ConfigServiceLogic {
public:
    ConfigServiceLogic();

    void onInit();
    // Opens the box and runs the merge; a first start stores the seventeen defaults.
    QCoro::Task<Result<void>> initBox();

    // The item stored under that name, or null when there is none. Reads the box.
    QCoro::Task<Result<std::shared_ptr<ConfigItem>>> loadConfig(QString name);
    // Writes an item under its name; no merge, no reload of configs.
    QCoro::Task<Result<void>> saveConfig(std::shared_ptr<ConfigItem> item);
    // Sets the value of a stored setting, writes it, merges and reloads. A name that is
    // not stored changes nothing.
    QCoro::Task<Result<void>> updateConfig(QString name, QVariant value);

    const std::shared_ptr<ConfigState> state;

private:
    LogicBox<ConfigItem> m_box{QStringLiteral("configs")};
};

// The whole number a setting's value holds, or none for another kind.
std::optional<qint64> wholeNumber(const QVariant &value);

} // namespace tavrix
