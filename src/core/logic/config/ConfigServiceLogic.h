#pragma once

#include "core/logic/LogicBox.h"
#include "core/model/config_models/ConfigKeys.h"
#include "core/model/config_models/ConfigItem.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>
#include <QVariant>

#include <memory>
#include <optional>

namespace tavrix {

// The values a number setting may take; a stored value outside reads as the nearest end.
struct ConfigRange {
    double min = 0;
    double max = 0;
};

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

    // The typed readers of the loaded settings, for every caller that reads a setting at
    // its use. A switch that is not stored or not a boolean is off; a whole number that
    // is not stored or not whole is nothing; a number reads also from text and is kept
    // within its range.
    bool isOn(const QString &name) const;
    std::optional<qint64> whole(const QString &name) const;
    std::optional<double> number(const QString &name) const;
    // A stored number value as it stands: a finite number, also from text; nothing else.
    static std::optional<double> readNumber(const QVariant &value);
    // A stored value of the number setting of that name, read as number() reads it.
    static std::optional<double> numberOf(const QString &name, const QVariant &value);
    // The value kept within the setting's range (unchanged when it has none).
    static double withinRange(const QString &name, double value);
    // The range of a number setting from the defaults table, nothing when it has none.
    static std::optional<ConfigRange> rangeOf(const QString &name);

    // Brings the stored settings in line with the defaults, item by item, then reloads
    // configs. The defaults decide label, type and options; a changed type, a changed
    // option list or a value of the wrong kind for the type resets the value to the
    // default. Names and groups are never changed; settings that are not defaults stay.
    QCoro::Task<Result<void>> fetchConfigs(Box<ConfigItem> box);

    // The seventeen defaults, newly made, in the order the merge visits them.
    static QList<std::shared_ptr<ConfigItem>> getDefaultConfigs();
    // One row of the defaults table: the item and, for a number, its range.
    struct Default {
        Default(std::shared_ptr<ConfigItem> item, std::optional<ConfigRange> range = std::nullopt)
            : item(std::move(item))
            , range(range)
        {
        }
        std::shared_ptr<ConfigItem> item;
        std::optional<ConfigRange> range;
    };
    static QList<Default> defaultTable();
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
    // not stored changes nothing; a write that fails leaves the setting as it was.
    QCoro::Task<Result<void>> updateConfig(QString name, QVariant value);

    const std::shared_ptr<ConfigState> state;

private:
    LogicBox<ConfigItem> m_box{QStringLiteral("configs")};
};

// The whole number a setting's value holds, or none for another kind.
std::optional<qint64> wholeNumber(const QVariant &value);

} // namespace tavrix
