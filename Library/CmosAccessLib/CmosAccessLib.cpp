// The platform's CMOS bytes in the upper bank.
#include <Cpp/Edk2Base.h>

extern "C" {
#include <Library/CmosAccessLib.h>
#include <Library/IoLib.h>
}

namespace {

constexpr UINT16 CmosIndexPort = 0x72;
constexpr UINT16 CmosDataPort  = 0x73;

constexpr bool IsSummed(UINT8 Index) {
  return Index >= CMOS_CHECKSUM_FIRST && Index <= CMOS_CHECKSUM_LAST;
}

void WriteRaw(UINT8 Index, UINT8 Value) {
  IoWrite8(CmosIndexPort, Index);
  IoWrite8(CmosDataPort, Value);
}

} // namespace

extern "C" {

UINT8 EFIAPI ReadCmosByte(IN UINT8 Index) {
  IoWrite8(CmosIndexPort, Index);
  return IoRead8(CmosDataPort);
}

VOID EFIAPI WriteCmosByte(IN UINT8 Index, IN CONST UINT8 *Value) {
  if (Value == nullptr) {
    return;
  }
  WriteRaw(Index, *Value);
  if (IsSummed(Index)) {
    UpdateCmosChecksum();
  }
}

VOID EFIAPI UpdateCmosChecksum(VOID) {
  UINT16 Sum = 0;
  for (UINTN Index = CMOS_CHECKSUM_FIRST; Index <= CMOS_CHECKSUM_LAST; Index++) {
    Sum = static_cast<UINT16>(Sum + ReadCmosByte(static_cast<UINT8>(Index)));
  }
  WriteRaw(CMOS_CHECKSUM_HIGH, static_cast<UINT8>(Sum >> 8));
  WriteRaw(CMOS_CHECKSUM_LOW, static_cast<UINT8>(Sum));
}

} // extern "C"
