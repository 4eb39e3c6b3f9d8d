#include "platform/clock/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTime>
#include <QTimer>
#include <chrono>
#include <thread>

namespace kov {

Clock::~Clock() = default;

double Clock::secondsSinceMidnight() const {
  return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

void Clock::wait(double seconds) {
  int ms = seconds > 0 ? static_cast<int>(seconds * 1000 + 0.5) : 0;
  if (!QCoreApplication::instance()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  // A local loop sleeps in the event dispatcher until an event or the timer.
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

void Clock::processEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

}  // namespace kov
