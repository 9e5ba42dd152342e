#pragma once

#include <QByteArray>
#include <QString>

#include <iconv.h>

#include <optional>

namespace tavrix::test {

// glibc's iconv(3) as the reference the terminal codecs are held against. No
// transliteration and no skipping: a byte sequence or character that the set does not
// hold is reported as nothing. Text goes through UTF-16, which makes glibc check every
// decoded code point (UTF-8 to UTF-8 would pass one beyond U+10FFFF through).
class IconvReference {
public:
    explicit IconvReference(const char *charset)
        : m_decoder(iconv_open("UTF-16LE", charset))
        , m_encoder(iconv_open(charset, "UTF-16LE"))
    {
    }
    ~IconvReference()
    {
        if (isOpen()) {
            iconv_close(m_decoder);
            iconv_close(m_encoder);
        }
    }
    IconvReference(const IconvReference &) = delete;
    IconvReference &operator=(const IconvReference &) = delete;

    bool isOpen() const { return m_decoder != Closed && m_encoder != Closed; }

    std::optional<QString> decode(const QByteArray &bytes) const
    {
        const std::optional<QByteArray> utf16 = run(m_decoder, bytes);
        if (!utf16)
            return std::nullopt;
        return QString(reinterpret_cast<const QChar *>(utf16->constData()), utf16->size() / 2);
    }

    std::optional<QByteArray> encode(const QString &text) const
    {
        return run(m_encoder, QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    }

private:
    static inline const iconv_t Closed = reinterpret_cast<iconv_t>(-1);

    static std::optional<QByteArray> run(iconv_t cd, const QByteArray &input)
    {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        QByteArray out(input.size() * 4 + 16, '\0');
        char *in = const_cast<char *>(input.constData());
        size_t inLeft = size_t(input.size());
        char *target = out.data();
        size_t outLeft = size_t(out.size());
        if (iconv(cd, &in, &inLeft, &target, &outLeft) == size_t(-1) || inLeft != 0)
            return std::nullopt;
        // A stateful set may still have a shift to write.
        if (iconv(cd, nullptr, nullptr, &target, &outLeft) == size_t(-1))
            return std::nullopt;
        out.truncate(target - out.data());
        return out;
    }

    iconv_t m_decoder;
    iconv_t m_encoder;
};

} // namespace tavrix::test
