#pragma once

#include "core/logic/LogicBox.h"
#include "core/model/HostModel.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

class HostState {
public:
    // Every stored host in key order, the records the box holds; replaced on each reload.
    ObservableList<std::shared_ptr<HostModel>> hosts;
    // Whether the box has been read (or found unreadable): until then an empty list says
    // nothing about what is stored.
    Observable<bool> loaded{false};
};

// Hosts picked from the stored list in order: the ordered list itself, shared, and the
// positions of the picked ones in it. A search keystroke keeps thousands of hosts; as
// positions it copies no shared pointer, whose counters lie in as many scattered records.
class HostSelection {
public:
    HostSelection() = default;
    // Every host of the list.
    explicit HostSelection(QList<std::shared_ptr<HostModel>> ordered)
        : m_ordered(std::move(ordered))
        , m_all(true)
    {
    }
    HostSelection(QList<std::shared_ptr<HostModel>> ordered, QList<qsizetype> picked)
        : m_ordered(std::move(ordered))
        , m_picked(std::move(picked))
    {
    }

    qsizetype size() const { return m_all ? m_ordered.size() : m_picked.size(); }
    bool isEmpty() const { return size() == 0; }
    const std::shared_ptr<HostModel> &at(qsizetype i) const { return m_ordered.at(m_all ? i : m_picked.at(i)); }
    QList<std::shared_ptr<HostModel>> toList() const;

private:
    QList<std::shared_ptr<HostModel>> m_ordered;
    QList<qsizetype> m_picked;
    bool m_all = false;
};

// Reads and writes the saved servers (box "hosts", key id). Registered once in the
// service container; every page that registers it gets that instance and its state.
class HostServiceLogic {
public:
    HostServiceLogic();

    void onInit();
    // Opens the box and loads the list.
    QCoro::Task<Result<void>> initBox();

    // Writes the host and asks for an automatic upload.
    QCoro::Task<Result<void>> addHost(std::shared_ptr<HostModel> host);
    // Writes many hosts (an import, a restore) in batches of BatchSize, one write and one
    // list reload per batch, with the event loop turning between batches; asks for one
    // upload at the end. Stops at the first batch that cannot be written, the batches
    // before it stored.
    static constexpr int BatchSize = 250;
    QCoro::Task<Result<void>> addHosts(QList<std::shared_ptr<HostModel>> hosts);
    // A listed host's version becomes the listed version plus one; an unlisted host is
    // written with the version it carries. Asks for no upload: the host dialog does.
    QCoro::Task<Result<void>> updateHost(std::shared_ptr<HostModel> host);
    QCoro::Task<Result<void>> deleteHost(QString id);

    std::shared_ptr<HostModel> getHostById(const QString &id) const;

    // The stored hosts of a group (every group when groupId is empty) whose name, address
    // or remark contains the keyword (case-sensitive; every host when it is empty),
    // sorted by order ascending, a host without one counting as 0. Reads the box.
    QList<std::shared_ptr<HostModel>> fetchHostByGroupIdAndKeyword(const QString &groupId, const QString &keyword) const;
    // The same hosts in the same order, as positions in the ordered list.
    HostSelection selectHostsByGroupIdAndKeyword(const QString &groupId, const QString &keyword) const;

    const std::shared_ptr<HostState> state;

private:
    void reload();

    LogicBox<HostModel> m_box{QStringLiteral("hosts")};
    // The stored hosts sorted by order, made again after each reload when first asked for.
    mutable QList<std::shared_ptr<HostModel>> m_ordered;
    mutable bool m_orderedStale = true;
    // The searched fields of m_ordered in one text, each host's name, address and remark
    // behind a separator, and where each host's part starts: a keystroke of the search
    // runs one search through contiguous text instead of three per record.
    mutable QString m_searchText;
    mutable QList<qsizetype> m_searchStarts;
};

} // namespace tavrix
