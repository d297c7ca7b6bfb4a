// The peer of the program's start-up for bench_peer: an empty QMainWindow that links
// nothing but Qt Widgets. --report-shown prints "shown <ms>" once it is on screen and
// quits, as linkora-tool does; --stay keeps it open (idle) until it is ended; --label
// gives it one line of text, the least a window that says anything draws.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    bool report = false;
    bool label = false;
    for (int i = 1; i < argc; ++i) {
        report = report || std::strcmp(argv[i], "--report-shown") == 0;
        label = label || std::strcmp(argv[i], "--label") == 0;
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(800, 600);
    if (label)
        window.setCentralWidget(new QLabel(QStringLiteral("LINKORA Tool")));
    window.show();
    if (report) {
        QTimer::singleShot(0, &app, [&sinceStart] {
            std::printf("shown %lld\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
