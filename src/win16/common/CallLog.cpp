// The log of DOS calls for tests (testing::DosCallLog): which functions a service called, in
// order, and with which carry flag. Owns the log; every DOS call reports to it, and the calls
// on paths write out the write-behind here.
#include "common/DosCalls.h"
#include "win16/testing.h"

namespace win16 {
namespace {
bool Logging = false;
std::vector<testing::DosCall>& Log() {
  static std::vector<testing::DosCall> log;
  return log;
}
}  // namespace

namespace dos {
void RecordCall(WORD function, bool carryIn) {
  if (Logging) Log().push_back(testing::DosCall{function, carryIn});
  const bool onHandle = function == 0x3E || function == 0x3F || function == 0x40 || function == 0x42 ||
                        (function & 0xFF00) == 0x5700;
  if (!onHandle) WriteBehindNow();
}
}  // namespace dos

namespace testing {
void StartDosCallLog() {
  Log().clear();
  Logging = true;
}
void StopDosCallLog() { Logging = false; }
std::vector<DosCall> DosCallLog() { return Log(); }
}  // namespace testing

}  // namespace win16
