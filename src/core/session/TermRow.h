#pragma once

#include "core/reactive/Observable.h"

#include <QList>
#include <QString>

#include <memory>

namespace tavrix {

class TermModel;

// One row of terminal tabs: tab key to tab, in the order the tabs were opened, so the
// first key is always the oldest tab still open. Each change notifies; a tab changed in
// place is announced with notify().
class TermRow : public ObservableBase {
    Q_OBJECT
public:
    using ObservableBase::ObservableBase;

    bool isEmpty() const { return m_keys.isEmpty(); }
    qsizetype size() const { return m_keys.size(); }
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    // Keys in opening order.
    const QList<QString> &keys() const { return m_keys; }
    // The tab under key, or null.
    std::shared_ptr<TermModel> value(const QString &key) const;
    QList<std::shared_ptr<TermModel>> values() const { return m_models; }
    // The oldest tab's key; empty for an empty row.
    QString firstKey() const { return m_keys.isEmpty() ? QString() : m_keys.first(); }

    // Adds the tab at the end, or replaces the tab under key where it stands.
    void insert(const QString &key, std::shared_ptr<TermModel> model);
    // Removes the key; notifies only when it was there.
    bool remove(const QString &key);

private:
    qsizetype indexOf(const QString &key) const { return m_keys.indexOf(key); }

    QList<QString> m_keys;
    QList<std::shared_ptr<TermModel>> m_models;
};

} // namespace tavrix
