#include "Pinyin.h"

#include <QHash>
#include <QLoggingCategory>
#include <QStringView>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <memory>

Q_LOGGING_CATEGORY(lcPinyin, "tavrix.pinyin")

namespace tavrix {

namespace {

icu::Transliterator *transliterator()
{
    static const std::unique_ptr<icu::Transliterator> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            qCWarning(lcPinyin) << "ICU has no Han-Latin transliterator:" << u_errorName(status);
            t.reset();
        }
        return t;
    }();
    return instance.get();
}

// The pool thread building the table at idle priority, while it does; and whether the
// readings are wanted soon, so that a build starting later starts at normal priority.
QMutex &buildingMutex()
{
    static QMutex mutex;
    return mutex;
}

QThread *&buildingThread()
{
    static QThread *thread = nullptr;
    return thread;
}

bool &urgent()
{
    static bool soon = false;
    return soon;
}

std::optional<QString> computeReading(char32_t c)
{
    icu::Transliterator *t = transliterator();
    if (!t)
        return std::nullopt;
    icu::UnicodeString text(static_cast<UChar32>(c));
    t->transliterate(text);
    const QString out = QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length()).trimmed().toLower();
    // What is left untouched, or still holds a Han character, had no reading.
    for (const char32_t r : QStringView(out).toUcs4()) {
        if (Pinyin::isHan(r))
            return std::nullopt;
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

} // namespace

void Pinyin::needSoon()
{
    const QMutexLocker locker(&buildingMutex());
    urgent() = true;
    if (QThread *thread = buildingThread())
        thread->setPriority(QThread::NormalPriority);
}

void Pinyin::prepareInBackground()
{
    // The build is the initialisation of a function's static, which C++ makes safe to
    // race: whoever comes second waits for it. The application's end waits for the pool.
    // At idle priority: it is built from the process start, while the window is made and
    // painted, and must take no time from either; the readings are only asked for when
    // the stored groups are sorted, after the first frame.
    QThreadPool::globalInstance()->start([] {
        QThread *thread = QThread::currentThread();
        {
            const QMutexLocker locker(&buildingMutex());
            buildingThread() = thread;
            thread->setPriority(urgent() ? QThread::NormalPriority : QThread::IdlePriority);
        }
        transliterator();
        const QMutexLocker locker(&buildingMutex());
        buildingThread() = nullptr;
        thread->setPriority(QThread::NormalPriority);
    });
}

bool Pinyin::isHan(char32_t c)
{
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

std::optional<QString> Pinyin::reading(char32_t c)
{
    if (!isHan(c))
        return std::nullopt;
    static QHash<char32_t, std::optional<QString>> cache;
    const auto it = cache.constFind(c);
    if (it != cache.constEnd())
        return *it;
    auto r = computeReading(c);
    cache.insert(c, r);
    return r;
}

QString Pinyin::toPinyin(const QString &text)
{
    QString out;
    out.reserve(text.size() * 3);
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (isHan(c)) {
            if (const auto r = reading(c))
                out += *r;
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

} // namespace tavrix
