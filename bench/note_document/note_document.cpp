// Reads a rich-text note of about 2 MB (its operation list) into a document and writes it
// back, and prints "name value unit" lines: MB/s of reading and of writing, beside MB/s of
// QJsonDocument::fromJson alone on the same bytes (the part of reading no converter of
// ours can avoid). Each figure is the median of interleaved runs.
//   bench_note_document [runs]
#include "core/model/note/NoteDocument.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tavrix;

namespace {

// A long note as the editor makes them: paragraphs with formatted runs, headings, lists of
// every kind, code, quotes, now and then an embedded picture and an attribute of another
// program's.
QByteArray sampleNote(qsizetype target)
{
    static const char *const words[] = {"服务器", "deploy", "配置", "nginx", "重启", "backup", "日志", "检查", "端口", "ssh"};
    QByteArray out = "[";
    int i = 0;
    while (out.size() < target) {
        QByteArray text;
        for (int w = 0; w < 12; ++w) {
            text += words[(i * 7 + w) % 10];
            text += ' ';
        }
        out += R"({"insert":")" + text + R"("},)";
        switch (i % 6) {
        case 0: out += R"({"insert":"加粗","attributes":{"bold":true}},)"; break;
        case 1: out += R"({"insert":"red","attributes":{"color":"#FFE53935","italic":true}},)"; break;
        case 2: out += R"({"insert":"code","attributes":{"code":true}},)"; break;
        case 3: out += R"({"insert":"site","attributes":{"link":"https://127.0.0.1/x"}},)"; break;
        case 4: out += R"({"insert":{"image":"https://127.0.0.1/p.png"}},)"; break;
        default: out += R"({"insert":"tag","attributes":{"mention":{"id":42}}},)"; break;
        }
        static const char *const lineEnds[] = {
            R"({"insert":"\n"})",
            R"({"insert":"\n","attributes":{"header":2}})",
            R"({"insert":"\n","attributes":{"list":"ordered"}})",
            R"({"insert":"\n","attributes":{"list":"bullet","indent":1}})",
            R"({"insert":"\n","attributes":{"list":"checked"}})",
            R"({"insert":"\n","attributes":{"code-block":true}})",
            R"({"insert":"\n","attributes":{"blockquote":true}})",
            R"({"insert":"\n"})",
        };
        out += lineEnds[i % 8];
        out += ',';
        ++i;
    }
    out += R"({"insert":"end\n"}])";
    return out;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.1f %s\n", name, value, unit);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QByteArray bytes = sampleNote(2 * 1024 * 1024);
    const QString content = QString::fromUtf8(bytes);
    const double mb = double(bytes.size()) / 1e6;

    std::vector<double> parse, read, write;
    QByteArray written;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        const QJsonDocument parsed = QJsonDocument::fromJson(bytes);
        parse.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (!parsed.isArray())
            return 1;

        QTextDocument document;
        timer.restart();
        if (!NoteDocument::read(content, document))
            return 1;
        read.push_back(double(timer.nsecsElapsed()) / 1e9);

        timer.restart();
        written = NoteDocument::write(document);
        write.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    print("note_bytes", mb, "MB");
    print("note_read", mb / median(read), "MB/s");
    print("note_write", mb / median(write), "MB/s");
    print("json_fromJson", mb / median(parse), "MB/s");
    // The written list reads back to itself, so the figures measure the whole way.
    QTextDocument again;
    const bool stable = NoteDocument::read(QString::fromUtf8(written), again).ok() && NoteDocument::write(again) == written;
    print("round_trip_stable", stable ? 1 : 0, "bool");
    return 0;
}
