// DOS packed dates and times (local time) to and from host times, and host times as the 64-bit
// file times of the long-name find data.
//   date: bits 15-9 year - 1980, 8-5 month, 4-0 day;  time: bits 15-11 hour, 10-5 minute,
//   4-0 seconds / 2.
#include "posix/dos/DosHost.h"

namespace win16::dos {
namespace {

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

int DaysInMonth(int year, int month) {
  static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : Days[month - 1];
}

// The offset from UTC of local time at t, in seconds. localtime_r reads the time zone once per
// process; mktime would look at the zone file again on every call, once per extracted file.
long OffsetAt(time_t t) {
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t FileTimeEpochOffset = 11644473600ull;

}  // namespace

time_t DosTimeToHost(WORD date, WORD time) {
  struct tm fields {};
  int year = 1980 + (date >> 9);
  int month = Clamp((date >> 5) & 0x0F, 1, 12);
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = Clamp(date & 0x1F, 1, DaysInMonth(year, month));
  fields.tm_hour = Clamp(time >> 11, 0, 23);
  fields.tm_min = Clamp((time >> 5) & 0x3F, 0, 59);
  fields.tm_sec = Clamp((time & 0x1F) * 2, 0, 58);
  // What mktime gives with tm_isdst = -1: the fields read with the offset in force before or
  // after a change of offset close by, whichever gives back the same local time; the earlier
  // instant where both do (a repeated hour), the offset before the change where neither does
  // (a skipped hour).
  const time_t asUtc = timegm(&fields);
  const long before = OffsetAt(asUtc - 86400);
  const long after = OffsetAt(asUtc + 86400);
  const time_t early = asUtc - before;
  const time_t late = asUtc - after;
  const bool earlyFits = OffsetAt(early) == before;
  const bool lateFits = OffsetAt(late) == after;
  if (earlyFits && lateFits) return early < late ? early : late;
  return lateFits ? late : early;
}

void HostToDosTime(time_t t, WORD& date, WORD& time) {
  struct tm fields {};
  if (localtime_r(&t, &fields) == nullptr || fields.tm_year < 80) {
    date = (1 << 5) | 1;  // 1980-01-01
    time = 0;
    return;
  }
  if (fields.tm_year > 207) {
    date = WORD((127 << 9) | (12 << 5) | 31);
    time = WORD((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = WORD(((fields.tm_year - 80) << 9) | ((fields.tm_mon + 1) << 5) | fields.tm_mday);
  time = WORD((fields.tm_hour << 11) | (fields.tm_min << 5) | (fields.tm_sec / 2));
}

uint64_t HostToFileTime(const struct timespec& t) {
  if (t.tv_sec < -static_cast<time_t>(FileTimeEpochOffset)) return 0;
  return (uint64_t(int64_t(t.tv_sec) + int64_t(FileTimeEpochOffset))) * 10000000ull + uint64_t(t.tv_nsec / 100);
}

}  // namespace win16::dos
