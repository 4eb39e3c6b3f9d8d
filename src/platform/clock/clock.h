// The clock: seconds since midnight (Timer) and a wait during which pending
// window events run, without spinning the processor.
#pragma once

namespace kov {

class Clock {
 public:
  virtual ~Clock();
  // Local time of day in seconds since midnight, with fractions.
  virtual double secondsSinceMidnight() const;
  // Returns after `seconds` (<= 0: at once after one pass of the event
  // queue). Window events run meanwhile through a local event loop woken by
  // a timer, so the thread sleeps between events.
  virtual void wait(double seconds);
  // Runs the events already pending (DoEvents).
  virtual void processEvents();
};

}  // namespace kov
