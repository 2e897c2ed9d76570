// KERNEL memory: local blocks (handed out as pointers) and global blocks (16-bit handles that
// are locked to a pointer), both over the C heap (global blocks always zero-filled, local ones when asked). Owns the handle table
// of the global blocks and the allocation-failure hook of win16/testing.h.
#include <cstdlib>
#include <map>

#include "win16/kernel.h"
#include "win16/testing.h"

namespace win16 {
namespace {

struct GlobalBlock {
  void* Pointer;
  DWORD Size;
  int Locks;
};

// Handle -> block. Handles run from 0x0010 upwards in steps of 8, wrapping inside 16 bits and
// skipping handles still in use; 0 is never handed out.
std::map<HGLOBAL, GlobalBlock>& GlobalTable() {
  static std::map<HGLOBAL, GlobalBlock> table;
  return table;
}
HGLOBAL NextGlobalHandle = 0x0010;

// Allocations still allowed before the failure hook trips; negative: no limit.
int AllowedAllocations = -1;

// One allocation through the failure hook: false when it must fail.
bool AllocationPermitted() {
  if (AllowedAllocations < 0) return true;
  if (AllowedAllocations == 0) return false;
  --AllowedAllocations;
  return true;
}

HGLOBAL NewGlobalHandle() {
  auto& table = GlobalTable();
  if (table.size() >= 0xFFF0 / 8) return 0;
  while (NextGlobalHandle == 0 || table.count(NextGlobalHandle) != 0) {
    NextGlobalHandle = HGLOBAL(NextGlobalHandle + 8);
    if (NextGlobalHandle < 0x0010) NextGlobalHandle = 0x0010;
  }
  HGLOBAL handle = NextGlobalHandle;
  NextGlobalHandle = HGLOBAL(NextGlobalHandle + 8);
  return handle;
}

}  // namespace

// A block of bytes (at least 1), zero-filled with LMEM_ZEROINIT, or nullptr when the heap or
// the hook refuses. Every block is fixed, whatever the other flags say.
HLOCAL LocalAlloc(UINT flags, UINT bytes) {
  if (!AllocationPermitted()) return nullptr;
  if (bytes == 0) bytes = 1;
  return (flags & LMEM_ZEROINIT) != 0 ? std::calloc(bytes, 1) : std::malloc(bytes);
}

// nullptr on success, as the platform answers.
HLOCAL LocalFree(HLOCAL block) {
  std::free(block);
  return nullptr;
}

// A handle of a zero-filled block, or 0 when memory or handles run out. The platform caps a
// block at 16 MiB less 64 KiB on 386 systems; larger requests fail.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
  (void)flags;
  if (bytes > 0xFF0000 || !AllocationPermitted()) return 0;
  HGLOBAL handle = NewGlobalHandle();
  if (handle == 0) return 0;
  void* pointer = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (pointer == nullptr) return 0;
  GlobalTable()[handle] = GlobalBlock{pointer, bytes, 0};
  return handle;
}

// The block's pointer, counting one lock; nullptr for a handle that is not a live block.
void* GlobalLock(HGLOBAL block) {
  auto it = GlobalTable().find(block);
  if (it == GlobalTable().end()) return nullptr;
  ++it->second.Locks;
  return it->second.Pointer;
}

// TRUE while the block stays locked, FALSE once the last lock is gone (or for a bad handle).
BOOL GlobalUnlock(HGLOBAL block) {
  auto it = GlobalTable().find(block);
  if (it == GlobalTable().end()) return FALSE;
  if (it->second.Locks > 0) --it->second.Locks;
  return it->second.Locks > 0 ? TRUE : FALSE;
}

// 0 on success; the handle itself when it names no block.
HGLOBAL GlobalFree(HGLOBAL block) {
  auto it = GlobalTable().find(block);
  if (it == GlobalTable().end()) return block;
  std::free(it->second.Pointer);
  GlobalTable().erase(it);
  return 0;
}

// The handle of the block that starts at pointer, 0 when none does.
HGLOBAL GlobalHandle(const void* pointer) {
  if (pointer == nullptr) return 0;
  for (const auto& [handle, entry] : GlobalTable()) {
    if (entry.Pointer == pointer) return handle;
  }
  return 0;
}

// The size asked for at allocation, 0 for a bad handle.
DWORD GlobalSize(HGLOBAL block) {
  auto it = GlobalTable().find(block);
  return it == GlobalTable().end() ? 0 : it->second.Size;
}

namespace testing {
void FailAllocationsAfter(int n) { AllowedAllocations = n < 0 ? -1 : n; }
}  // namespace testing

}  // namespace win16
