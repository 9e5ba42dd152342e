#include "HostServiceLogic.h"

#include "core/logic/DeferredLoads.h"
#include "core/logic/SyncRequests.h"
#include "core/reactive/ServiceContainer.h"

#include <QCoroTimer>

#include <algorithm>

namespace tavrix {

namespace {

// Between the searched fields of the hosts: a character no typed keyword holds.
constexpr QChar SearchSeparator(0xFFFF);

} // namespace

HostServiceLogic::HostServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<HostState>()))
{
}

void HostServiceLogic::onInit()
{
    loadBoxWhenAllowed<HostServiceLogic>("Loading the hosts");
}

QCoro::Task<Result<void>> HostServiceLogic::initBox()
{
    const auto box = co_await m_box.open();
    if (!box) {
        // Nothing more will come; the page may say that there is nothing.
        state->loaded.set(true);
        co_return box.error();
    }
    reload();
    co_return {};
}

void HostServiceLogic::reload()
{
    m_orderedStale = true;
    state->hosts.set(m_box.values());
    state->loaded.set(true);
}

QCoro::Task<Result<void>> HostServiceLogic::addHost(std::shared_ptr<HostModel> host)
{
    const QString key = host ? host->id : QString();
    const Result<void> written = co_await m_box.put(key, std::move(host));
    if (!written)
        co_return written;
    reload();
    requestAutoSync();
    co_return {};
}

QCoro::Task<Result<void>> HostServiceLogic::addHosts(QList<std::shared_ptr<HostModel>> hosts)
{
    for (const auto &host : hosts) {
        if (!host)
            co_return makeError(Error::Kind::Usage, QStringLiteral("No record was given."));
    }
    auto opening = m_box.open();
    auto box = co_await std::move(opening);
    if (!box)
        co_return box.error();
    for (qsizetype from = 0; from < hosts.size(); from += BatchSize) {
        std::vector<std::pair<BoxKey, std::shared_ptr<HostModel>>> batch;
        for (qsizetype i = from; i < std::min<qsizetype>(hosts.size(), from + BatchSize); ++i)
            batch.emplace_back(hosts.at(i)->id, hosts.at(i));
        auto writing = box->putAll(std::move(batch));
        const Result<void> written = co_await std::move(writing);
        if (!written) {
            reload();
            co_return written;
        }
        reload();
        // The list's listeners and the window get their turn before the next batch.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    if (!hosts.isEmpty())
        requestAutoSync();
    co_return {};
}

QCoro::Task<Result<void>> HostServiceLogic::updateHost(std::shared_ptr<HostModel> host)
{
    std::optional<qint64> version;
    if (host) {
        if (const auto listed = getHostById(host->id))
            version = listed->version + 1;
    }
    const QString key = host ? host->id : QString();
    const Result<void> written = co_await m_box.put(key, std::move(host), version);
    if (!written)
        co_return written;
    reload();
    co_return {};
}

QCoro::Task<Result<void>> HostServiceLogic::deleteHost(QString id)
{
    const Result<void> removed = co_await m_box.remove(std::move(id));
    if (!removed)
        co_return removed;
    reload();
    co_return {};
}

std::shared_ptr<HostModel> HostServiceLogic::getHostById(const QString &id) const
{
    return findById(state->hosts.value(), id, &HostModel::id);
}

QList<std::shared_ptr<HostModel>> HostSelection::toList() const
{
    if (m_all)
        return m_ordered;
    QList<std::shared_ptr<HostModel>> hosts;
    hosts.reserve(m_picked.size());
    for (const qsizetype at : m_picked)
        hosts.append(m_ordered.at(at));
    return hosts;
}

QList<std::shared_ptr<HostModel>> HostServiceLogic::fetchHostByGroupIdAndKeyword(const QString &groupId,
                                                                                 const QString &keyword) const
{
    return selectHostsByGroupIdAndKeyword(groupId, keyword).toList();
}

HostSelection HostServiceLogic::selectHostsByGroupIdAndKeyword(const QString &groupId, const QString &keyword) const
{
    // The list in order is kept from the last reload, so a keystroke of the search filters
    // ten thousand hosts without sorting them again. A record changed in place (its order
    // edited without a reload) is sorted in on the next reload.
    const qsizetype stored = m_box.isOpen() ? m_box.box().length() : 0;
    if (m_orderedStale || m_ordered.size() != stored) {
        m_ordered = m_box.values();
        std::stable_sort(m_ordered.begin(), m_ordered.end(), [](const auto &a, const auto &b) {
            return a->order.value_or(0) < b->order.value_or(0);
        });
        m_orderedStale = false;
        m_searchText.clear();
        m_searchStarts.clear();
        m_searchStarts.reserve(m_ordered.size());
        for (const auto &host : std::as_const(m_ordered)) {
            m_searchStarts.append(m_searchText.size());
            m_searchText += SearchSeparator;
            m_searchText += host->name;
            m_searchText += SearchSeparator;
            m_searchText += host->ipAddress;
            m_searchText += SearchSeparator;
            if (host->remark)
                m_searchText += *host->remark;
        }
    }
    // With nothing to filter by, the selection shares the ordered list whole.
    if (groupId.isEmpty() && keyword.isEmpty())
        return HostSelection(m_ordered);
    QList<qsizetype> kept;
    // One allocation instead of a growing list: a keystroke may keep thousands.
    kept.reserve(m_ordered.size());
    const auto inGroup = [&groupId](const HostModel &host) { return groupId.isEmpty() || host.groupId == groupId; };
    // A keyword without the separator cannot match across two fields, so a match in the
    // joined text is a match in one field of the host whose part holds it. A keyword
    // holding the separator is looked for field by field.
    if (!keyword.isEmpty() && !keyword.contains(SearchSeparator)) {
        qsizetype from = 0;
        qsizetype host = 0;
        for (;;) {
            const qsizetype at = m_searchText.indexOf(keyword, from);
            if (at < 0)
                break;
            host = std::upper_bound(m_searchStarts.cbegin() + host, m_searchStarts.cend(), at) - m_searchStarts.cbegin() - 1;
            if (inGroup(*m_ordered.at(host)))
                kept.append(host);
            // The next host's part: each host is listed once, in order.
            if (++host >= m_searchStarts.size())
                break;
            from = m_searchStarts.at(host);
        }
        return HostSelection(m_ordered, std::move(kept));
    }
    for (qsizetype at = 0; at < m_ordered.size(); ++at) {
        const HostModel &host = *m_ordered.at(at);
        if (!inGroup(host))
            continue;
        if (!keyword.isEmpty() && !host.name.contains(keyword) && !host.ipAddress.contains(keyword)
            && !(host.remark && host.remark->contains(keyword)))
            continue;
        kept.append(at);
    }
    return HostSelection(m_ordered, std::move(kept));
}

} // namespace tavrix
