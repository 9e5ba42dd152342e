#include "HighlightServiceLogic.h"

#include "core/reactive/ServiceContainer.h"
#include "platform/common/Clock.h"

#include <QDateTime>
#include <QUuid>

namespace tavrix {

HighlightServiceLogic::HighlightServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<HighlightState>()))
{
}

void HighlightServiceLogic::onInit()
{
    finishInBackground("Loading the highlight rules", initBox());
}

std::shared_ptr<HighlightModel> HighlightServiceLogic::seededRule()
{
    auto rule = std::make_shared<HighlightModel>();
    rule->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    rule->name = QStringLiteral("ip地址");
    rule->regex = QStringLiteral(R"((\d+\.){3}\d+(:\d+)?)");
    rule->color = QStringLiteral("#55A9D3");
    rule->createdAt = Clock::now();
    return rule;
}

QCoro::Task<Result<void>> HighlightServiceLogic::initBox()
{
    const auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    reload();
    if (state->highlights.isEmpty())
        finishInBackground("Adding the IP-address highlight rule", addHighlight(seededRule()));
    co_return {};
}

QCoro::Task<Result<void>> HighlightServiceLogic::addHighlight(std::shared_ptr<HighlightModel> rule)
{
    const QString key = rule ? rule->id : QString();
    const Result<void> written = co_await m_box.put(key, std::move(rule));
    if (!written)
        co_return written;
    reload();
    co_return {};
}

QCoro::Task<Result<void>> HighlightServiceLogic::deleteHighlight(QString id)
{
    const Result<void> removed = co_await m_box.remove(std::move(id));
    if (!removed)
        co_return removed;
    reload();
    co_return {};
}

} // namespace tavrix
