#include "RecordedOutput.h"

#include <QDir>
#include <QFile>

#include <array>

namespace tavrix::bench {

namespace {

// Appends every piece in turn.
template<typename... Parts>
void put(QByteArray &out, const Parts &...parts)
{
    (out.append(parts), ...);
}

QByteArray num(int n) { return QByteArray::number(n); }

class Lcg {
public:
    explicit Lcg(quint32 seed)
        : m_state(seed)
    {
    }
    quint32 next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    int below(int n) { return int(next() % quint32(n)); }

private:
    quint32 m_state;
};

const std::array<const char *, 24> words = {
    "total",
    "drwxr-xr-x",
    "root",
    "config",
    "usr",
    "lib",
    "systemd",
    "network",
    "service",
    "started",
    "kernel:",
    "eth0",
    "link",
    "up",
    "Accepted",
    "password",
    "for",
    "from",
    "port",
    "ssh2",
    "tmp",
    "var/log",
    "nginx",
    "GET /index.html",
};

const std::array<const char *, 12> hanzi = {
    "你好",
    "世界",
    "服务器",
    "连接",
    "成功",
    "文件",
    "目录",
    "日志",
    "进程",
    "内存",
    "网络",
    "终端",
};

void plainLine(QByteArray &out, Lcg &rng, int cols)
{
    int width = 0;
    const int target = 10 + rng.below(cols - 10);
    while (width < target) {
        const char *w = words[size_t(rng.below(int(words.size())))];
        out.append(w);
        out.append(' ');
        width += int(qstrlen(w)) + 1;
    }
    out.append("\r\n");
}

void lsColorLine(QByteArray &out, Lcg &rng)
{
    static const std::array<const char *, 5> kinds = {"01;34", "01;32", "01;36", "01;31", "00"};
    for (int i = 0, n = 3 + rng.below(5); i < n; ++i) {
        out.append("\x1b[");
        out.append(kinds[size_t(rng.below(int(kinds.size())))]);
        out.append('m');
        out.append(words[size_t(rng.below(int(words.size())))]);
        out.append("\x1b[0m  ");
    }
    out.append("\r\n");
}

void colourPrompt(QByteArray &out, Lcg &rng)
{
    put(out, "\x1b[38;5;", num(rng.below(256)), "m[root@host \x1b[38;2;", num(rng.below(256)), ";",
        num(rng.below(256)), ";", num(rng.below(256)), "m~\x1b[0m]# \x1b[1mls -la\x1b[22m\r\n");
}

void hanziLine(QByteArray &out, Lcg &rng, int cols)
{
    int width = 0;
    const int target = 10 + rng.below(cols / 2);
    while (width < target) {
        const char *w = hanzi[size_t(rng.below(int(hanzi.size())))];
        out.append(w);
        out.append(rng.below(3) == 0 ? " 10.0.0.5 " : "，");
        width += 8;
    }
    out.append("\r\n");
}

void topRefresh(QByteArray &out, Lcg &rng, int cols, int rows)
{
    put(out, "\x1b[H\x1b[7m top - 10:00:0", num(rng.below(10)), " up 3 days, load average: 0.0", num(rng.below(10)),
        "\x1b[K\x1b[m");
    for (int row = 2; row <= rows; ++row) {
        put(out, "\x1b[", num(row), ";1H", num(1000 + rng.below(9000)), " root      20   0 ");
        put(out, num(rng.below(99999)), "  \x1b[1m", num(rng.below(100)), ".0\x1b[m ");
        out.append(words[size_t(rng.below(int(words.size())))]);
        out.append("\x1b[K");
        if (cols > 70 && rng.below(4) == 0)
            put(out, "\x1b[", num(row), ";60H\x1b[32m", hanzi[size_t(rng.below(12))], "\x1b[m");
    }
}

} // namespace

QList<QByteArray> sessionRecordings()
{
    QList<QByteArray> out;
    const QDir dir(QStringLiteral(TERMINAL_RECORDINGS_DIR));
    for (const QString &name : dir.entryList({QStringLiteral("*.rec")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            out.append(file.readAll());
    }
    return out;
}

QByteArray recordedOutput(qsizetype size, int cols, int rows, const QList<QByteArray> &recordings, quint32 seed)
{
    Lcg rng(seed);
    QByteArray out;
    out.reserve(size + 4096);
    while (out.size() < size) {
        const int pick = rng.below(100);
        if (pick < 40)
            plainLine(out, rng, cols);
        else if (pick < 60)
            lsColorLine(out, rng);
        else if (pick < 70)
            colourPrompt(out, rng);
        else if (pick < 80)
            hanziLine(out, rng, cols);
        else if (pick < 81) {
            // A full-screen program: a few refreshes on the alternate screen.
            out.append("\x1b[?1049h");
            for (int i = 0; i < 3; ++i)
                topRefresh(out, rng, cols, rows);
            out.append("\x1b[?1049l");
        } else if (pick < 82 && !recordings.isEmpty())
            out.append(recordings.at(rng.below(int(recordings.size()))));
        else
            topRefresh(out, rng, cols, rows / 2);
    }
    out.truncate(size);
    return out;
}

} // namespace tavrix::bench
