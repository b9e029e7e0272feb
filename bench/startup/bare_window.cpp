// The floor: a bare Qt window of Avvio's size, ended once its first paint is done, as the
// program ends under GESTIONE_BENCH_EXIT_AFTER_PAINT.
#include "Avvio.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {
class Bare : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_done) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                timespec t{};
                ::clock_gettime(CLOCK_MONOTONIC, &t);
                std::printf("painted %.3f\n", double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
    }
    bool m_done = false;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Bare window;
    window.setWindowTitle(QStringLiteral("Morvela Lavoratore  Autonomo"));
    window.setFixedSize(gestione::recipe::toPixels(gestione::Avvio::Frame, &window).size());
    window.show();
    return QApplication::exec();
}
