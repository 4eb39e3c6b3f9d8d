// The clock: the time of day in seconds, and a wait during which window
// events run while the thread sleeps.

#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTime>
#include <QTimer>
#include <ctime>

namespace {

// CPU time used by all threads of this process, in seconds, which tells a sleeping wait from a
// busy one.
double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

TEST(ClockTest, SecondsSinceMidnightFollowTheTimeOfDay) {
  kov::Clock clock;
  double before = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
  double now = clock.secondsSinceMidnight();
  double after = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
  // When the day rolls over between readings, before is larger than after and the bounds below
  // would not hold.
  if (after < before) GTEST_SKIP() << "midnight passed during the test";
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  EXPECT_LT(now, 86400.0);
}

TEST(ClockTest, WaitRunsPendingEventsAndLastsAtLeastTheTimeAsked) {
  kov::Clock clock;
  int fired = 0;
  // Both timers are due well inside the 0.3 s wait, so they fire only if wait() runs the event
  // loop.
  QTimer::singleShot(20, [&] { ++fired; });
  QTimer::singleShot(60, [&] { ++fired; });
  QElapsedTimer elapsed;
  elapsed.start();
  clock.wait(0.3);
  EXPECT_GE(elapsed.elapsed(), 300);
  EXPECT_EQ(fired, 2);
}

TEST(ClockTest, WaitSleepsInsteadOfSpinning) {
  kov::Clock clock;
  double cpuBefore = processCpuSeconds();
  clock.wait(0.5);
  double cpu = processCpuSeconds() - cpuBefore;
  // a busy loop would burn about the whole half second
  EXPECT_LT(cpu, 0.1);
}

TEST(ClockTest, ProcessEventsRunsWhatIsPending) {
  kov::Clock clock;
  bool ran = false;
  // A queued call runs only when events are processed; the second half shows that wait(0)
  // processes them even with no time to wait.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
  clock.processEvents();
  EXPECT_TRUE(ran);
  ran = false;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
  clock.wait(0);
  EXPECT_TRUE(ran);
}

}  // namespace
