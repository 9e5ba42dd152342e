// The reference of bench_startup: the smallest Qt Widgets program with a window of the
// given size. It loads Qt and nothing of ours, shows the window and runs until it is
// ended; bench_startup reads its paints off the screen.
//   bench_startup_bare WIDTH HEIGHT

#include <QApplication>
#include <QWidget>

#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QWidget window;
    window.resize(std::atoi(argv[1]), std::atoi(argv[2]));
    window.show();
    return app.exec();
}
