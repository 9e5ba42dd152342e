#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrix"));
    QLabel window(QStringLiteral("Tavrix"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(1300, 800);
    window.setWindowTitle(QStringLiteral("Tavrix"));
    window.show();
    return app.exec();
}
