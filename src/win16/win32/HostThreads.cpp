// What threads beside the program's own may call under Win32 (win16/host.h): a reader on a handle
// of its own with reads at offsets, and the processors of the process's affinity mask. Windows
// sends no signals to a thread (a console's Ctrl+C comes on a thread of its own), so the signal
// mask is nothing here.

#include "win16/host.h"
#include "win32/Host.h"
#include "win32/Text.h"

namespace win16 {

struct HostReader {
  intptr_t Handle;
};

HostReader* HostOpenReader(LPCSTR dos) {
  if (dos == nullptr || *dos == '\0') return nullptr;
  const intptr_t handle = w32host::OpenForReadsAt(win32::HostPathOf(dos));
  if (handle == -1) return nullptr;
  return new HostReader{handle};
}

bool HostReadAt(HostReader* reader, uint64_t offset, void* buffer, size_t size) {
  auto* at = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const uint32_t ask = size > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(size);
    uint32_t got = 0;
    if (w32host::ReadAt(reader->Handle, offset, at, ask, &got) != 0 || got == 0) return false;
    at += got;
    size -= got;
    offset += got;
  }
  return true;
}

void HostCloseReader(HostReader* reader) {
  if (reader == nullptr) return;
  w32host::CloseFile(reader->Handle);
  delete reader;
}

unsigned HostCoreCount() {
  const unsigned cores = w32host::ProcessorCount();
  return cores > 64 ? 64 : cores;
}

void HostBlockSignals() {}
void HostUnblockSignals() {}

}  // namespace win16
