// What a forked child does before exec, shared by the program starter and the
// shell opener. Only async-signal-safe calls are made here.
#pragma once

#include <cstdint>

namespace kov {

// One report from a child to its parent over a close-on-exec pipe.
struct ChildMessage {
  char kind;            // meaning chosen by the caller ('E' exec failed with errno `value` ...)
  std::int64_t value;
};

// Writes one message whole; retries on EINTR.
void writeChildMessage(int fd, char kind, std::int64_t value);

// Detaches the child from this program: a session of its own (so signals
// sent to our process group miss it), no blocked signals, default signal
// handlers, and every descriptor above 2 closed on exec.
void detachChildForExec();

}  // namespace kov
