#pragma once

#include "core/model/HostModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tavrix {

class HostServiceLogic;
class HostsLogic;

// The quick-connect list: the ten hosts connected most recently, newest first, each row
// opening its host in a new main-row tab. Fills the card of an empty tab row and the
// overlay of the "+" button; rebuilt whenever the host list changes.
class FastConnection : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxHosts = 10;

    explicit FastConnection(QWidget *parent = nullptr);

    // The hosts with a last connection, newest first, at most ten.
    static QList<std::shared_ptr<HostModel>> recentHosts(const QList<std::shared_ptr<HostModel>> &hosts);
    // "2024-03-05 09:07": the date-time's own fields, the year unpadded.
    static QString formatDate(const QDateTime &date);
    // "IP: " + address + " | 最后连接: " + the date, "无" without one.
    static QString subtitle(const HostModel &host);
    // The name; the address for a host without one.
    static QString title(const HostModel &host);
    // The first character of the name, upper-cased; "?" without a name.
    static QString initial(const HostModel &host);

    // One row per listed host, in list order; each carries the host id in "hostId".
    QList<QWidget *> rows() const;
    // What a tap on a row does: the snackbar, then the opening.
    void connectHost(const QString &hostId);

private:
    void rebuild();

    std::shared_ptr<HostsLogic> m_hostsLogic;
    std::shared_ptr<HostServiceLogic> m_hostServiceLogic;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<QPointer<QWidget>> m_rows;
};

} // namespace tavrix
