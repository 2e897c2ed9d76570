// The log of DOS calls for tests (testing::DosCallLog): which functions a service called, in
// order, and with which carry flag. Owns the log; every DOS call reports to it.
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
