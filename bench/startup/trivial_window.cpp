// The peer of the program's start-up measurement (tools/bench_startup.sh): a
// Qt Widgets program that shows one window. With IE_EXIT_AFTER_FIRST_PAINT=1
// it prints the time from its start to the end of the window's first paint,
// measured as the program measures it, and ends.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double MillisecondsSinceLaunch() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* launched = std::getenv("IE_START_MONOTONIC_NS");
  return launched ? (static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec) - std::atof(launched)) / 1e6
                  : -1;
}

class TFirstPaintExit : public QObject {
 public:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && !fSeen) {
      fSeen = true;
      QTimer::singleShot(0, [] {
        std::printf("first-paint-ms %.2f\n", MillisecondsSinceLaunch());
        std::fflush(stdout);
        std::_Exit(0);
      });
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  bool fSeen = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (const char* exitAfter = std::getenv("IE_EXIT_AFTER_FIRST_PAINT"); exitAfter && *exitAfter == '1')
    app.installEventFilter(new TFirstPaintExit);
  QWidget window;
  window.resize(640, 480);
  window.setWindowTitle("Trivial");
  window.show();
  return app.exec();
}
