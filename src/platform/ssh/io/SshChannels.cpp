#include "platform/ssh/io/SshChannels.h"

#include "platform/ssh/io/SshLog.h"

#include <algorithm>

namespace tavrix::sshdetail {

SshChannels::SshChannels(QObject *owner, std::function<void()> wake)
    : m_sessionRetry(new QTimer(owner))
    , m_wake(std::move(wake))
{
    m_sessionRetry->setSingleShot(true);
    m_sessionRetry->setInterval(SessionRetry);
    QObject::connect(m_sessionRetry, &QTimer::timeout, owner, [this] { retrySessions(); });
}

void SshChannels::retrySessions()
{
    const bool waiting = std::any_of(m_channels.begin(), m_channels.end(), [](const auto &c) {
        return c->kind() == ChannelDriver::Kind::Session && c->state() == ChannelDriver::State::Queued;
    });
    if (waiting && m_sessionLimit < DefaultSessionLimit) {
        ++m_sessionLimit;
        m_wake();
    }
}

void SshChannels::add(std::unique_ptr<ChannelDriver> driver)
{
    m_channels.push_back(std::move(driver));
}

ChannelDriver *SshChannels::find(quint64 id) const
{
    for (const auto &channel : m_channels) {
        if (channel->id() == id)
            return channel.get();
    }
    return nullptr;
}

void SshChannels::step(bool &progress)
{
    // Steps by index: a step may add channels (none today) but never removes any.
    for (size_t i = 0; i < m_channels.size(); ++i) {
        ChannelDriver *channel = m_channels[i].get();
        const ChannelDriver::Step step = channel->step();
        if (step == ChannelDriver::Step::Progress)
            progress = true;
        if (step != ChannelDriver::Step::OpenRefused)
            continue;
        int othersOpen = 0;
        for (const auto &other : m_channels)
            othersOpen += other.get() != channel && other->holdsSessionSlot();
        if (channel->kind() == ChannelDriver::Kind::Session && !channel->isOptional() && othersOpen > 0
            && othersOpen < m_sessionLimit) {
            // The server allows fewer sessions than assumed: wait for one to close. The
            // server frees a closed session's slot a little later than we see the close,
            // so the count can be low; a retry a moment later tries one more, and
            // queued channels never wait for ever behind a limit that is too tight.
            qCDebug(lcSsh) << "session channel refused with" << othersOpen
                           << "open; limiting to that";
            m_sessionLimit = othersOpen;
            channel->requeue();
            m_sessionRetry->start();
        } else {
            channel->fail(channel->openError());
        }
        progress = true;
    }
    const auto before = m_channels.size();
    std::erase_if(m_channels, [](const auto &c) { return c->state() == ChannelDriver::State::Done; });
    progress = progress || m_channels.size() != before;
}

void SshChannels::startQueued(bool &progress)
{
    int open = 0;
    for (const auto &channel : m_channels)
        open += channel->holdsSessionSlot();
    for (auto &channel : m_channels) {
        if (channel->state() != ChannelDriver::State::Queued)
            continue;
        if (channel->kind() == ChannelDriver::Kind::Session) {
            if (open >= m_sessionLimit || (channel->isOptional() && open + 1 >= m_sessionLimit))
                continue;
            ++open;
        }
        channel->start();
        progress = true;
    }
}

void SshChannels::closeAll()
{
    for (auto &channel : m_channels)
        channel->close();
}

void SshChannels::failAll(const Error &error)
{
    for (auto &channel : m_channels)
        channel->fail(error);
    m_channels.clear();
}

} // namespace tavrix::sshdetail
