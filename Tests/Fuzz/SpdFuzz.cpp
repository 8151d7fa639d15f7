// Fuzz entry for SPD processing: the input is a settings byte pair followed by up to four SPD images, one per slot.
// Every input must end in a working configuration or a refusal status; a fault ends the run through the
// sanitizers, a status outside the step's set through a trap.
//
// The entry needs, from whoever links it: the host record's services (a pool below 4 GB for AllocateZeroPool) and
// MrcGetCapabilityFrequencyLimit, which the host tests provide with test-set limits.
#include <Cpp/Edk2Base.h>

#include "Capabilities.h"
#include "ServiceTable.h"
#include "Spd.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
}

#include <stddef.h>
#include <stdint.h>

namespace {

UINT64 EFIAPI FuzzMultU64x32(UINT64 Value, UINT32 Factor) {
  return Value * Factor;
}

UINT64 EFIAPI FuzzDivU64x64(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  if (Divisor == 0) {
    __builtin_trap(); // the firmware's division service faults here too
  }
  if (Remainder != nullptr) {
    *Remainder = Dividend % Divisor;
  }
  return Dividend / Divisor;
}

bool Allowed(MrcStatus Status) {
  return Status == MrcStatus::Success || Status == MrcStatus::InvalidArgument ||
         Status == MrcStatus::ConfigNotSupported || Status == MrcStatus::MixedDramTypes ||
         Status == MrcStatus::UnsupportedModule;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  auto *Host                 = static_cast<MrcHostRecord *>(AllocateZeroPool(sizeof(MrcHostRecord)));
  auto *Table                = static_cast<MrcServiceTable *>(AllocateZeroPool(sizeof(MrcServiceTable)));
  Table->Platform.MultU64x32 = FuzzMultU64x32;
  Table->Platform.DivU64x64  = FuzzDivU64x64;
  Host->Input.Services       = Table;

  UINT8 Settings               = Data[0];
  Host->Input.Policy.Profile   = static_cast<MrcMemoryProfile>(Settings & 3);
  Host->Input.Policy.Flags     = (Settings & 4) != 0 ? 0xFFFFFFFF : 0;
  Host->Input.Policy.UserRatio = static_cast<UINT8>(Data[1] & 0xF);
  Host->Input.Policy.Ddr4Only  = (Settings & 8) != 0;
  Host->Input.CpuId            = (Settings & 16) != 0 ? MrcCpuId::DesktopA : MrcCpuId::LowPowerB;
  Data += 2;
  Size -= 2;

  for (UINT32 Slot = 0; Slot < MrcChannelCount * MrcDimmsPerChannel; Slot++) {
    MrcDimmInput &Input = Host->Input.Channels[Slot / 2].Dimms[Slot % 2];
    Input.State         = static_cast<MrcRecordState>(4); // not fitted
    if (Size == 0) {
      continue;
    }
    size_t Count = Size < MrcSpdImageSize ? Size : MrcSpdImageSize;
    CopyMem(Input.Spd, Data, Count);
    Input.State = (Settings & (0x20 << (Slot % 3))) != 0 ? MrcRecordState::Disabled : MrcRecordState::Enabled;
    Data += Count;
    Size -= Count;
  }

  MrcStatus Status = MrcSpdProcessing(*Host);
  if (!Allowed(Status) || (Status == MrcStatus::Success && Host->Output.Controller.PopulatedChannels == 0)) {
    __builtin_trap();
  }
  FreePool(Table);
  FreePool(Host);
  return 0;
}
