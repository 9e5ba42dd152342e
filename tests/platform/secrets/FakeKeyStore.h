#pragma once

#include "platform/secrets/KeyStore.h"

#include <optional>

// A keychain stand-in: one that does not answer, one that answers but refuses to keep a
// key, or one that holds a given key (or none).
class FakeKeyStore final : public tavrix::secrets::KeyStore {
public:
    enum class Mode { Holds,
                      Unavailable,
                      RefusesSave };

    explicit FakeKeyStore(Mode mode = Mode::Holds, std::optional<QByteArray> key = std::nullopt)
        : m_mode(mode)
        , m_key(std::move(key))
    {
    }

    QCoro::Task<tavrix::Result<std::optional<QByteArray>>> load() override
    {
        ++loads;
        if (m_mode == Mode::Unavailable)
            co_return tavrix::makeError(tavrix::Error::Kind::Remote, QStringLiteral("no keychain here"));
        std::optional<QByteArray> copy = m_key; // a member named in co_return would be moved out
        co_return copy;
    }

    QCoro::Task<tavrix::Result<void>> save(QByteArray key) override
    {
        ++saves;
        if (m_mode != Mode::Holds)
            co_return tavrix::makeError(tavrix::Error::Kind::Remote, QStringLiteral("keychain refused"));
        m_key = std::move(key);
        co_return tavrix::Result<void>();
    }

    QString describe() const override { return QStringLiteral("the fake keychain"); }

    const std::optional<QByteArray> &held() const { return m_key; }

    int loads = 0;
    int saves = 0;

private:
    Mode m_mode;
    std::optional<QByteArray> m_key;
};
