// KERNEL aborts: Catch arms a catch point around a body, Throw unwinds to the innermost armed
// one. The unwinding is a C++ exception of a type of its own (not derived from std::exception,
// so that no ordinary handler takes it). Owns the depth counter of armed catch points.
#include <cstdio>
#include <cstdlib>

#include "win16/kernel.h"

namespace win16 {
namespace {

struct ThrowSignal {
  int Code;
};

int ArmedDepth = 0;  // catch points armed on the stack

// Arms buffer for the life of the object; restores what it held, since the same buffer may be
// armed again further down (start-up's and a run's catch point share one buffer).
struct ArmedCatchPoint {
  explicit ArmedCatchPoint(CATCHBUF& buffer) : Buffer(buffer), Saved(buffer.Depth) {
    Buffer.Depth = ++ArmedDepth;
  }
  ~ArmedCatchPoint() {
    --ArmedDepth;
    Buffer.Depth = Saved;
  }
  ArmedCatchPoint(const ArmedCatchPoint&) = delete;
  ArmedCatchPoint& operator=(const ArmedCatchPoint&) = delete;
  CATCHBUF& Buffer;
  int Saved;
};

}  // namespace

// 0 when body returned normally, otherwise the code of the Throw that ended it.
int Catch(CATCHBUF& buffer, const std::function<void()>& body) {
  ArmedCatchPoint armed(buffer);
  try {
    body();
  } catch (const ThrowSignal& signal) {
    return signal.Code;
  }
  return 0;
}

// The platform returns to the innermost Catch whichever buffer is named: the buffer only
// matters for the state it holds. With nothing armed there is nowhere to return to: that is a
// fault of the program, which stops loudly (never as a successful exit).
void Throw(CATCHBUF& buffer, int code) {
  (void)buffer;
  if (ArmedDepth == 0) {
    std::fprintf(stderr, "Throw(%d) with no catch point armed\n", code);
    std::abort();
  }
  throw ThrowSignal{code};
}

}  // namespace win16
