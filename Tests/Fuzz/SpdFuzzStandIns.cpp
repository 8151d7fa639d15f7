// The least a libFuzzer build of the SPD fuzz entry needs besides the product: pool memory below 4 GB (the
// service table holds 32-bit pointers), the memory functions, assertions that end the run, and the capability
// step with the fastest limit, so that every rate of the table can be reached.
#include <Cpp/Edk2Base.h>

#include "Capabilities.h"
#include "McAccess.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

extern "C" {

GUID   gEfiCallerIdGuid;
CHAR8 *gEfiCallerBaseName = const_cast<CHAR8 *>("SpdFuzz");

VOID *EFIAPI AllocateZeroPool(UINTN Size) {
  // A size word in front of every block, so that FreePool unmaps what was mapped.
  UINTN Total = Size + 16;
  void *Block = mmap(nullptr, Total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (Block == MAP_FAILED) {
    return nullptr;
  }
  *static_cast<UINTN *>(Block) = Total;
  return static_cast<UINT8 *>(Block) + 16;
}

VOID EFIAPI FreePool(VOID *Buffer) {
  UINT8 *Block = static_cast<UINT8 *>(Buffer) - 16;
  munmap(Block, *reinterpret_cast<UINTN *>(Block));
}

VOID *EFIAPI CopyMem(VOID *Destination, CONST VOID *Source, UINTN Length) {
  return memmove(Destination, Source, Length);
}

BOOLEAN EFIAPI DebugAssertEnabled(VOID) {
  return TRUE;
}

VOID EFIAPI DebugAssert(CONST CHAR8 *, UINTN, CONST CHAR8 *) {
  abort();
}

} // extern "C"

VOID MrcGetCapabilityFrequencyLimit(MrcHostRecord &Host) {
  Host.Output.MinTckFs = 483871; // 4133 MT/s
}

// SPD processing reads no register; the clock library's register reader is linked but never called.
UINT32 McRegRead32(MrcHostRecord &, UINT32) {
  abort();
}
