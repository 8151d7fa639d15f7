// MemoryAllocationLib for host tests. Every allocation is recorded, so that a FreePool of something that is not a
// live allocation fails the test at once, and an allocation still live at the end of the test that made it is
// reported as a leak. gBS->AllocatePool and FreePool use the same pool.
//
// The pool lies below 4 GB, as firmware memory does, so that fixed 32-bit layouts can point into it (Ptr32). It is
// an arena that AddressSanitizer watches: the bytes between allocations are poisoned, and freed memory is poisoned
// and never handed out again, so overruns and uses after free are reported as on the ordinary heap.
#include "Host.h"
#include "HostInternal.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace {

/// Memory below 4 GB, handed out upwards and never reused.
class LowArena {
public:
  void *Take(size_t Size, size_t Alignment) {
    if (mBase == nullptr && !Reserve()) {
      return nullptr;
    }
    uintptr_t Start = (mNext + Redzone + Alignment - 1) & ~(Alignment - 1);
    if (Start + Size + Redzone > mEnd) {
      ADD_FAILURE() << "the host pool below 4 GB is exhausted";
      return nullptr;
    }
    mNext = Start + (Size == 0 ? 1 : Size);
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void *>(Start), Size);
    return reinterpret_cast<void *>(Start);
  }

  /// Hands the arena out again from its start, every byte of it poisoned.
  void Rewind() {
    if (mBase != nullptr) {
      ASAN_POISON_MEMORY_REGION(mBase, mNext - reinterpret_cast<uintptr_t>(mBase));
      mNext = reinterpret_cast<uintptr_t>(mBase);
    }
  }

  static void Retire(void *Pointer, size_t Size) {
    std::memset(Pointer, 0xAF, Size);
    ASAN_POISON_MEMORY_REGION(Pointer, Size);
  }

private:
  static constexpr size_t Bytes   = size_t{768} << 20;
  static constexpr size_t Redzone = 32;

  bool Reserve() {
    void *Base =
        mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
    if (Base == MAP_FAILED) {
      ADD_FAILURE() << "no memory below 4 GB for the host pool";
      return false;
    }
    mBase = Base;
    mNext = reinterpret_cast<uintptr_t>(Base);
    mEnd  = mNext + Bytes;
    ASAN_POISON_MEMORY_REGION(Base, Bytes);
    return true;
  }

  void     *mBase = nullptr;
  uintptr_t mNext = 0;
  uintptr_t mEnd  = 0;
};

LowArena gArena;

struct Allocation {
  size_t   Size;
  unsigned Test; ///< the test that made it; 0 before the first test
  bool     Pages;
};

std::map<const void *, Allocation>        gLive;
unsigned                                  gTest      = 0;
long                                      gFailAfter = -1;
std::function<void(const void *, size_t)> gOnFree;

void *Allocate(size_t Size, bool Pages) {
  if (gFailAfter >= 0 && gFailAfter-- == 0) {
    return nullptr;
  }
  void *Pointer = gArena.Take(Size, Pages ? EFI_PAGE_SIZE : 8);
  if (Pointer != nullptr) {
    gLive[Pointer] = {Size, gTest, Pages};
  }
  return Pointer;
}

void Free(void *Pointer, bool Pages) {
  auto Found = gLive.find(Pointer);
  if (Found == gLive.end() || Found->second.Pages != Pages) {
    ADD_FAILURE() << (Pages ? "FreePages" : "FreePool") << " of " << Pointer
                  << ", which is not a live allocation of that kind";
    return;
  }
  if (gOnFree) {
    gOnFree(Pointer, Found->second.Size);
  }
  LowArena::Retire(Pointer, Found->second.Size);
  gLive.erase(Found);
}

} // namespace

namespace Qz::Host {

namespace Pool {
size_t Live() {
  size_t Count = 0;
  for (auto &[Pointer, Entry] : gLive) {
    Count += Entry.Test == gTest ? 1 : 0;
  }
  return Count;
}
void FailAllocation(unsigned Skip) {
  gFailAfter = Skip;
}
bool IsLive(const void *Pointer) {
  return gLive.count(Pointer) != 0;
}
void OnFree(std::function<void(const void *Bytes, size_t Size)> Watcher) {
  gOnFree = std::move(Watcher);
}
} // namespace Pool

void *PoolAllocate(size_t Size) {
  return Allocate(Size, false);
}
bool PoolFree(void *Pointer) {
  if (gLive.count(Pointer) == 0) {
    return false;
  }
  Free(Pointer, false);
  return true;
}

void StartPoolTest() {
  ++gTest;
  gFailAfter = -1;
  gOnFree    = nullptr;
}

std::string PoolLeaks() {
  std::string Report;
  for (auto &[Pointer, Entry] : gLive) {
    if (Entry.Test != gTest) {
      continue;
    }
    char Address[32];
    std::snprintf(Address, sizeof Address, "%p", Pointer);
    Report += "  " + std::to_string(Entry.Size) + " bytes at " + Address;
    Report += Entry.Size > 0 ? ", starting " : "";
    auto Bytes = static_cast<const unsigned char *>(Pointer);
    for (size_t Index = 0; Index < Entry.Size && Index < 16; Index++) {
      char Hex[4];
      std::snprintf(Hex, sizeof Hex, "%02X ", Bytes[Index]);
      Report += Hex;
    }
    Report += "\n";
  }
  return Report;
}

void RewindPool() {
  gLive.clear();
  gArena.Rewind();
}

void ForgetPoolLeaks() {
  for (auto &[Pointer, Entry] : gLive) {
    if (Entry.Test == gTest) {
      Entry.Test = 0;
    }
  }
}

} // namespace Qz::Host

extern "C" {

VOID *EFIAPI AllocatePool(IN UINTN AllocationSize) {
  return Allocate(AllocationSize, false);
}
VOID *EFIAPI AllocateRuntimePool(IN UINTN AllocationSize) {
  return Allocate(AllocationSize, false);
}
VOID *EFIAPI AllocateReservedPool(IN UINTN AllocationSize) {
  return Allocate(AllocationSize, false);
}

VOID *EFIAPI AllocateZeroPool(IN UINTN AllocationSize) {
  VOID *Pointer = Allocate(AllocationSize, false);
  if (Pointer != nullptr) {
    std::memset(Pointer, 0, AllocationSize);
  }
  return Pointer;
}
VOID *EFIAPI AllocateRuntimeZeroPool(IN UINTN AllocationSize) {
  return AllocateZeroPool(AllocationSize);
}
VOID *EFIAPI AllocateReservedZeroPool(IN UINTN AllocationSize) {
  return AllocateZeroPool(AllocationSize);
}

VOID *EFIAPI AllocateCopyPool(IN UINTN AllocationSize, IN CONST VOID *Buffer) {
  ASSERT(Buffer != nullptr);
  VOID *Pointer = Allocate(AllocationSize, false);
  if (Pointer != nullptr) {
    std::memcpy(Pointer, Buffer, AllocationSize);
  }
  return Pointer;
}
VOID *EFIAPI AllocateRuntimeCopyPool(IN UINTN AllocationSize, IN CONST VOID *Buffer) {
  return AllocateCopyPool(AllocationSize, Buffer);
}
VOID *EFIAPI AllocateReservedCopyPool(IN UINTN AllocationSize, IN CONST VOID *Buffer) {
  return AllocateCopyPool(AllocationSize, Buffer);
}

VOID *EFIAPI ReallocatePool(IN UINTN OldSize, IN UINTN NewSize, IN VOID *OldBuffer OPTIONAL) {
  VOID *NewBuffer = AllocateZeroPool(NewSize);
  if (NewBuffer != nullptr && OldBuffer != nullptr) {
    std::memcpy(NewBuffer, OldBuffer, MIN(OldSize, NewSize));
    Free(OldBuffer, false);
  }
  return NewBuffer;
}
VOID *EFIAPI ReallocateRuntimePool(IN UINTN OldSize, IN UINTN NewSize, IN VOID *OldBuffer OPTIONAL) {
  return ReallocatePool(OldSize, NewSize, OldBuffer);
}
VOID *EFIAPI ReallocateReservedPool(IN UINTN OldSize, IN UINTN NewSize, IN VOID *OldBuffer OPTIONAL) {
  return ReallocatePool(OldSize, NewSize, OldBuffer);
}

VOID EFIAPI FreePool(IN VOID *Buffer) {
  Free(Buffer, false);
}

VOID *EFIAPI AllocatePages(IN UINTN Pages) {
  return Allocate(EFI_PAGES_TO_SIZE(Pages), true);
}
VOID *EFIAPI AllocateRuntimePages(IN UINTN Pages) {
  return AllocatePages(Pages);
}
VOID *EFIAPI AllocateReservedPages(IN UINTN Pages) {
  return AllocatePages(Pages);
}
VOID EFIAPI FreePages(IN VOID *Buffer, IN UINTN) {
  Free(Buffer, true);
}

} // extern "C"
