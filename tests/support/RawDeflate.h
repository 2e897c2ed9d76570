// Data as a raw DEFLATE stream made by zlib (no zlib or gzip wrapper), for the tests that build
// archives and streams of their own. Test programs that include it link zlib.
#pragma once

#include <zlib.h>

#include <string>

namespace testsupport {

inline std::string RawDeflate(const std::string& data, int level, int memLevel) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace testsupport
