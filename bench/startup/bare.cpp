// The reference of bench_startup: the smallest Qt Widgets program with a window of the
// given size. It loads Qt and nothing of ours, and says "painted W H" at its window's
// first paint, then ends.
//   bench_startup_bare WIDTH HEIGHT

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const QWidget *window = static_cast<QWidget *>(watched)->window();
            std::printf("painted %d %d\n", window->width(), window->height());
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    FirstPaint watch;
    app.installEventFilter(&watch);
    QWidget window;
    window.resize(std::atoi(argv[1]), std::atoi(argv[2]));
    window.show();
    return app.exec();
}
