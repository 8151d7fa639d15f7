// The few functions that the compiler itself emits calls to. Firmware links no C or C++ runtime, so they are
// provided here on top of EDK II's BaseLib and BaseMemoryLib.
#include <Cpp/Edk2Base.h>

extern "C" {

// Structure copies and initialisers may become calls to these whatever the sources say.
__attribute__((used)) void *memcpy(void *Destination, const void *Source, UINTN Size) {
  return CopyMem(Destination, Source, Size);
}
__attribute__((used)) void *memmove(void *Destination, const void *Source, UINTN Size) {
  return CopyMem(Destination, Source, Size);
}
__attribute__((used)) void *memset(void *Destination, int Value, UINTN Size) {
  return SetMem(Destination, Size, static_cast<UINT8>(Value));
}
__attribute__((used)) int memcmp(const void *Left, const void *Right, UINTN Size) {
  return static_cast<int>(CompareMem(Left, Right, Size));
}

// A pure virtual function called through a half-built object: a programming fault.
__attribute__((used)) void __cxa_pure_virtual() {
  ASSERT(FALSE);
  CpuDeadLoop();
}

#if defined(MDE_CPU_IA32)
// 64-bit division on a 32-bit processor.
__attribute__((used)) UINT64 __udivdi3(UINT64 Dividend, UINT64 Divisor) {
  return DivU64x64Remainder(Dividend, Divisor, nullptr);
}
__attribute__((used)) UINT64 __umoddi3(UINT64 Dividend, UINT64 Divisor) {
  UINT64 Remainder = 0;
  DivU64x64Remainder(Dividend, Divisor, &Remainder);
  return Remainder;
}
__attribute__((used)) INT64 __divdi3(INT64 Dividend, INT64 Divisor) {
  return DivS64x64Remainder(Dividend, Divisor, nullptr);
}
__attribute__((used)) INT64 __moddi3(INT64 Dividend, INT64 Divisor) {
  INT64 Remainder = 0;
  DivS64x64Remainder(Dividend, Divisor, &Remainder);
  return Remainder;
}
#endif

} // extern "C"
