// CRC-32, the integer helpers, the version table and the presence queries.
#include "../Include/MrcMath.h"

// Builds the 256-entry table for the reflected polynomial on the stack on each call, then folds in
// one byte at a time. The register starts at all ones and is inverted at the end, so a Length of 0
// returns 0.
UINT32 MrcCrc32(const VOID *Buffer, UINT32 Length) {
  UINT32 Table[256];
  for (UINT32 Index = 0; Index < 256; Index++) {
    UINT32 Value = Index;
    for (UINT32 Bit = 0; Bit < 8; Bit++) {
      Value = (Value & 1) != 0 ? (Value >> 1) ^ 0xEDB88320 : Value >> 1;
    }
    Table[Index] = Value;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Buffer);
  UINT32       Crc   = 0xFFFFFFFF;
  for (UINT32 Index = 0; Index < Length; Index++) {
    Crc = Table[(Crc ^ Bytes[Index]) & 0xFF] ^ (Crc >> 8);
  }
  return ~Crc;
}

// A positive count shifts left and a negative one right: 0x10 with -4 gives 1. Counts beyond 31
// return 0, because C++ leaves such shifts undefined.
UINT32 MrcSignedShift32(UINT32 Value, INT8 Count) {
  if (Count > 31 || Count < -31) {
    return 0;
  }
  return Count >= 0 ? Value << Count : Value >> -Count;
}

// Width is the number of bits in the field and Top the bit position where the extension ends. With
// Width 6 and Top 8 the mask is 0xC0, so 0x3D, whose bit 5 is set, becomes 0xFD, and 0x15 stays
// 0x15.
UINT32 EFIAPI MrcSignExtendField(UINT32 Value, UINT8 Width, UINT8 Top) {
  UINT8 Byte = static_cast<UINT8>(Value);
  // A field must have a sign bit and end inside the byte; other shapes would shift by a negative count.
  if (Width == 0 || Width > Top || Top > 8) {
    return Byte;
  }
  UINT8 Mask = static_cast<UINT8>(((1U << (Top - Width)) - 1) << Width);
  return (Byte >> (Width - 1)) != 0 ? static_cast<UINT8>(Byte | Mask) : static_cast<UINT8>(Byte & ~Mask);
}

// Counts positions from 1, so 0x400 gives 11 and 0 is left for "no bit". An input of all ones also
// returns 0.
UINT32 MrcHighestSetBit(UINT32 Value) {
  if (Value == 0 || Value == 0xFFFFFFFF) {
    return 0;
  }
  UINT32 Index = 0;
  while (Value != 0) {
    Index++;
    Value >>= 1;
  }
  return Index;
}

// Returns the position plus one of the first match, so that 0 can mean not found.
UINT32 MrcFindByteIndex(UINT8 Value, const UINT8 *Array, UINT32 Length) {
  for (UINT32 Index = 0; Index < Length; Index++) {
    if (Array[Index] == Value) {
      return Index + 1;
    }
  }
  return 0;
}

// Approximates ten times the base-8 logarithm. Each division by 8 adds 10, and the table, indexed
// in halves, supplies the rest: 100 becomes 12, then 1 with Index 3, giving 20 + 2 = 22. The loop
// leaves Index at 17 or less, the last table entry.
UINT32 MrcLogScale(UINT32 Value) {
  static constexpr UINT8 Tenths[18] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 8, 9, 9, 9, 10, 10, 10};
  UINT32                 Result     = 0;
  UINT32                 Index      = 2 * Value;
  while (Value > 8) {
    Index = Value >> 2;
    Value >>= 3;
    Result += 10;
  }
  return Result + Tenths[Index];
}

// The bounds are written as additions on the left so that a Count of 0 does not wrap.
VOID MrcSortDescending(UINT32 *Values, UINT32 Count) {
  for (UINT32 Pass = 0; Pass + 1 < Count; Pass++) {
    for (UINT32 Index = 0; Index + 1 < Count - Pass; Index++) {
      if (Values[Index] < Values[Index + 1]) {
        UINT32 Swap       = Values[Index];
        Values[Index]     = Values[Index + 1];
        Values[Index + 1] = Swap;
      }
    }
  }
}

// Each step clears the lowest set bit, so the loop runs once per set bit.
UINT32 MrcPopCount(UINT32 Value) {
  UINT32 Count = 0;
  for (; Value != 0; Value &= Value - 1) {
    Count++;
  }
  return Count;
}

VOID MrcReadVersion(const MrcHostRecord &Host, MrcVersion *Out) {
  if (Out == nullptr) {
    return;
  }
  switch (Host.Input.CpuType) {
    case MrcCpuType::First:
      *Out = {2, 0, 0, 6};
      break;
    case MrcCpuType::Second:
      *Out = {2, 5, 1, 0};
      break;
    default:
      // An unknown processor has no version of its own.
      *Out = {0, 0, 0, 0};
      break;
  }
}

// Reports the outermost level that is missing. The range tests come before the array accesses, and
// a Disabled record counts as absent because only Present passes.
MrcStatus MrcDimmPresenceStatus(const MrcHostRecord &Host, UINT32 Channel, UINT32 Slot) {
  if (Host.Output.Controller.State != MrcRecordState::Present) {
    return MrcStatus::ControllerAbsent;
  }
  if (Channel >= MrcChannelCount || Host.Output.Channels[Channel].State != MrcRecordState::Present) {
    return MrcStatus::ChannelAbsent;
  }
  if (Slot >= MrcDimmsPerChannel || Host.Output.Channels[Channel].Dimms[Slot].State != MrcRecordState::Present) {
    return MrcStatus::DimmAbsent;
  }
  return MrcStatus::Success;
}

BOOLEAN EFIAPI MrcIsChannelPopulated(const VOID *Outputs, UINT8 Channel) {
  // Called by later modules with a channel number of their own: anything but 0 and 1 is not populated.
  if (Outputs == nullptr || Channel >= MrcChannelCount) {
    return FALSE;
  }
  const MrcOutputRegion *Output = static_cast<const MrcOutputRegion *>(Outputs);
  return Output->Channels[Channel].State == MrcRecordState::Present;
}
