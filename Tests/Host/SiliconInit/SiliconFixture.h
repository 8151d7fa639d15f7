// What the silicon tests share: a board, the module's entry, and a policy with the blocks the PCH code reads.
#pragma once

#include <Guid/CpuPreMemConfig.h>
#include <Guid/DmiPegPreMemConfig.h>
#include <Guid/MePreMemConfig.h>
#include <Guid/PchPreMemConfig.h>
#include <Guid/SmbusPreMemConfig.h>
#include <Ppi/SiPreMemPolicy.h>

#include <optional>

#include "Emulation/Board/Silicon/PchChipset.h"
#include "Emulation/Board/Silicon/PowerManagement.h"
#include "Emulation/Board/Silicon/Processor.h"
#include "Emulation/Board/Silicon/SmbusController.h"
#include "Emulation/Board/Silicon/SpiController.h"
#include "PeiBoard.h"

extern "C" {
EFI_STATUS EFIAPI SiPreMemEntryPoint(EFI_PEI_FILE_HANDLE FileHandle, CONST EFI_PEI_SERVICES **PeiServices);
#include <Ppi/Smbus2.h>
}

namespace Qz::Host::Pei {

/// The board's SMBus I/O base, which the policy hands to the firmware.
constexpr UINT16 SmbusBase = 0xEFA0;

/// The policy that a platform would install: every PCH block, the SMBus block and the DMI block.
struct SiliconPolicy {
  SiliconPolicy() {
    General           = &Table.Add<PchGeneralPreMemConfig>(gPchGeneralPreMemConfigGuid);
    General->AcpiBase = 0x1800;
    Table.Add<PchWdtPreMemConfig>(gPchWdtPreMemConfigGuid);
    Table.Add<PchPreMemConfigC>(gPchPreMemConfigCGuid);
    Pcie                      = &Table.Add<PchPciePreMemConfig>(gPchPciePreMemConfigGuid);
    Pcie->RootPortEnabledMask = 0xFFFFFF;
    Table.Add<PchDebugPreMemConfig>(gPchDebugPreMemConfigGuid);
    Table.Add<PchHpetPreMemConfig>(gPchHpetPreMemConfigGuid);
    Table.Add<PchHsioPreMemConfig>(gPchHsioPreMemConfigGuid);
    Table.Add<PchSataHsioPreMemConfig>(gPchSataHsioPreMemConfigGuid);
    Table.Add<PchPcieHsioPreMemConfig>(gPchPcieHsioPreMemConfigGuid).E9EqualisationIndex = 0xFF;
    Table.Add<PchPort80PreMemConfig>(gPchPort80PreMemConfigGuid);
    Smbus          = &Table.Add<SmbusPreMemConfig>(gSmbusPreMemConfigGuid);
    Smbus->IoBase  = SmbusBase;
    Smbus->Options = static_cast<UINT32>(SmbusPreMemConfig::ArpEnabled.Mask());
    Table.AddRaw(gDmiPegPreMemConfigGuid, 144);
    Me          = &Table.Add<MePreMemConfig>(gMePreMemConfigGuid);
    Me->Options = static_cast<UINT32>(MePreMemConfig::HeciTimeouts.Mask() | MePreMemConfig::SendDramInitDone.Mask());
    Me->Heci1BarAddress = 0xFED1A000;
    Cpu                 = &Table.Add<CpuPreMemConfig>(gCpuPreMemConfigGuid);
    Cpu->Options        = static_cast<UINT32>(CpuPreMemConfig::HyperThreading.Mask()); // as the board's straps say
    CpuOc               = &Table.Add<CpuOverclockingPreMemConfig>(gCpuOverclockingPreMemConfigGuid);
    SaOc                = &Table.Add<SaOverclockingPreMemConfig>(gSaOverclockingPreMemConfigGuid);
    Hsio                = reinterpret_cast<PchHsioPreMemConfig *>(FindBlock(gPchHsioPreMemConfigGuid));
  }
  /// The block with Guid among those added so far.
  VOID *FindBlock(const EFI_GUID &Guid) { return Table.Find(Guid); }
  // Pointers into blocks stay valid until Build, which copies them; set fields before Install.
  PolicyTable                  Table;
  PchGeneralPreMemConfig      *General;
  PchPciePreMemConfig         *Pcie;
  SmbusPreMemConfig           *Smbus;
  MePreMemConfig              *Me;
  PchHsioPreMemConfig         *Hsio;
  CpuPreMemConfig             *Cpu;
  CpuOverclockingPreMemConfig *CpuOc;
  SaOverclockingPreMemConfig  *SaOc;
};

class SiliconTest : public ::testing::Test {
protected:
  explicit SiliconTest(const std::string                                   &BoardText = "",
                       const std::function<void(Emulation::Description &)> &Prepare   = {})
      : Board(BoardText, Prepare) {}

  Emulation::Silicon::PchChipset      &Pch() { return *Board.Board().Find<Emulation::Silicon::PchChipset>(); }
  Emulation::Silicon::PowerManagement &Pmc() { return *Board.Board().Find<Emulation::Silicon::PowerManagement>(); }
  Emulation::Silicon::Processor       &Cpu() { return *Board.Board().Find<Emulation::Silicon::Processor>(); }
  Emulation::Silicon::SpiController   &SpiDevice() { return *Board.Board().Find<Emulation::Silicon::SpiController>(); }
  Emulation::Silicon::SmbusController &SmbusDevice() {
    return *Board.Board().Find<Emulation::Silicon::SmbusController>();
  }

  static VOID Enter() { SiPreMemEntryPoint(nullptr, nullptr); }

  /// Entry, then the policy.
  VOID EnterWithPolicy() {
    Enter();
    Board.Install(gSiPreMemPolicyPpiGuid, Policy.Table.Build());
  }

  EFI_PEI_SMBUS2_PPI *Smbus() const { return static_cast<EFI_PEI_SMBUS2_PPI *>(Board.Locate(gEfiPeiSmbus2PpiGuid)); }

  Platform      Board;
  SiliconPolicy Policy;
};

} // namespace Qz::Host::Pei
