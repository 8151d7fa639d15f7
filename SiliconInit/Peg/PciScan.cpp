// What lies behind the PCH root ports and the graphics ports: how much MMIO their devices need, whether a display
// device is there and which one becomes primary, and whether its option ROM is legacy-only. Every temporary bus
// number is taken back before the scans return; only the graphics ports' VGA routing stays.
#include "PciScan.h"
#include "../Pch/PchLib.h"
#include "../SystemAgent/SaHandOver.h"
#include "../SystemAgent/SaPreMem.h"

namespace Silicon::Scan {

namespace {

// Gives the buses behind the ports temporary numbers, adds up the MMIO their devices ask for and
// looks for a display. The PCH scan numbers all root ports in one sequence before it looks at
// devices, while the graphics check reuses bus 1 for one port after another. The ROM test finds
// its way by these numbers, so it runs before they are cleared. CheckOffboardVga reads the
// DisplayFound value that the PCH scan writes, so that scan has to come first for a display there
// to take precedence.
constexpr UINT32 BusNumbers = 0x18, HeaderType = 0x0E, BridgeControl = 0x3E, SlotStatus = 0xBA;
constexpr UINT16 ClassBridge = 0x0604, ClassVga = 0x0300, ClassEarlyVga = 0x0001;
constexpr UINT16 IsaEnable = BIT2, VgaEnable = BIT3, Vga16 = BIT4;
constexpr UINT8  MultiFunction = BIT7;

// Byte writes leave the fourth byte of the register, the secondary latency timer, as it was.
VOID SetBusNumbers(const PciAddress &Bridge, UINT8 Primary, UINT8 Secondary, UINT8 Subordinate) {
  PciExpressWrite8(Bridge.At(BusNumbers), Primary);
  PciExpressWrite8(Bridge.At(BusNumbers + 1), Secondary);
  PciExpressWrite8(Bridge.At(BusNumbers + 2), Subordinate);
}

/// A write to the vendor register of device 0 on a new bus, so that the device there captures its bus number.
VOID TouchBus(UINT8 Bus) {
  PciExpressWrite16(PCI_EXPRESS_LIB_ADDRESS(Bus, 0, 0, 0), 0);
}

bool IsDisplay(UINT16 ClassWord, bool EarlyVgaCounts) {
  return ClassWord == ClassVga || (EarlyVgaCounts && ClassWord == ClassEarlyVga);
}

UINT64 SumFunctions(const PciAddress &Device, bool AllFunctions) {
  UINT64 Total = 0;
  for (UINT8 Function = 0; Function < (AllFunctions ? 8 : 1); Function++) {
    const PciAddress Each{Device.Bus, Device.Device, Function};
    if (Each.Present()) {
      UINT64 Size = 0;
      PciSumMmioBarSizes(Each.Bus, Each.Device, Each.Function, &Size);
      Total += Size;
    }
  }
  return Total;
}

bool IsMultiFunction(const PciAddress &Device) {
  return (PciExpressRead8(Device.At(HeaderType)) & MultiFunction) != 0;
}

/// Clears the bus numbers of every bridge on buses First..Last, the highest bus first.
VOID ClearBridgesOn(UINT8 First, UINT8 Last) {
  // Clearing a bridge cuts off the buses behind it, so the deepest go first: with buses 1 to 3 in
  // a chain, the bridge on bus 2 must be cleared while the one on bus 1 still forwards. The signed
  // counter lets the loop end even for a First of 0.
  for (INT32 Bus = Last; Bus >= First; Bus--) {
    for (UINT8 Device = 0; Device < 32; Device++) {
      const PciAddress Each{static_cast<UINT8>(Bus), Device, 0};
      if (Each.Present() && Each.ClassWord() == ClassBridge) {
        PciExpressAnd32(Each.At(BusNumbers), 0xFF000000);
      }
    }
  }
}

} // namespace

// Numbers bridges depth first and returns the highest bus used, or Bus itself if there is no
// bridge. If bus 1 has two bridges and the first leads to one more, the first gets 2, its child 3
// and the second 4, and the result is 4. Only function 0 of each device is looked at.
UINT8 PciAssignBusNumbersBelow(UINT8 Bus) {
  UINT8 Next = Bus;
  for (UINT8 Device = 0; Device < 32; Device++) {
    const PciAddress Bridge{Bus, Device, 0};
    if (!Bridge.Present() || Bridge.ClassWord() != ClassBridge) {
      continue;
    }
    // The configuration window ends at bus 63; bridges beyond stay unconfigured.
    if (Next >= HighestBus) {
      break;
    }
    Next++;
    // The subordinate number stays at 0xFF during the descent so that accesses to buses not yet
    // numbered are forwarded; it is narrowed once the last one is known.
    SetBusNumbers(Bridge, Bus, Next, 0xFF);
    TouchBus(Next);
    Next = PciAssignBusNumbersBelow(Next);
    PciExpressWrite8(Bridge.At(BusNumbers + 2), Next);
  }
  return Next;
}

// Adds to MmioTotal and goes on counting after the first display. LegacyRom is written only if a
// display was found and TestRoms is set.
BOOLEAN PciScanBus1ForDisplay(UINT8 Device, UINT8 Function, UINT64 *MmioTotal, UINT32 RomBase, UINT32 RomLimit,
                              BOOLEAN TestRoms, BOOLEAN *LegacyRom) {
  const PciAddress Port{0, Device, Function};
  PciExpressWrite8(Port.At(BusNumbers + 1), 1);
  PciExpressWrite8(Port.At(BusNumbers + 2), 0xFF);
  TouchBus(1);
  const UINT8 Highest = PciAssignBusNumbersBelow(1);
  PciExpressWrite8(Port.At(BusNumbers + 2), Highest);
  BOOLEAN Found = FALSE;
  for (UINT8 Bus = 1; Bus <= Highest; Bus++) {
    for (UINT8 Slot = 0; Slot < 32; Slot++) {
      const PciAddress Each{Bus, Slot, 0};
      if (!Each.Present()) {
        continue;
      }
      UINT64 Size = 0;
      PciSumMmioBarSizes(Bus, Slot, 0, &Size);
      *MmioTotal += Size;
      if (!Found && IsDisplay(Each.ClassWord(), true)) {
        Found = TRUE;
        if (TestRoms) {
          *LegacyRom = PciFindLegacyOptionRom(RomBase, RomLimit, Each);
        }
      }
    }
  }
  // The bridges below are cleared while the port still forwards to them; the port itself comes
  // last.
  ClearBridgesOn(1, Highest);
  PciExpressAnd32(Port.At(BusNumbers), 0xFF0000FF);
  return Found;
}

} // namespace Silicon::Scan

using namespace Silicon::Scan;

// MmioTotal is added to, not reset, and DisplayFound and LegacyRom keep their values when no
// display turns up. A present root port uses up a bus even with nothing behind it: if the first
// port takes bus 1 and a switch below the second takes 2 to 4, the third starts at 5.
VOID PchRpScanMmioAndRoms(UINT64 *MmioTotal, UINT8 *DisplayFound, UINT32 RomBase, UINT32 RomLimit, BOOLEAN TestRoms,
                          BOOLEAN *LegacyRom) {
  UINT8 NextBus = 1, Highest = 0;
  for (UINT32 RootPort = 0; RootPort < GetPchMaxPciePortNum() && NextBus <= HighestBus; RootPort++) {
    UINT8 Device = 0, Function = 0;
    if (EFI_ERROR(GetPchPcieRpDevFun(RootPort, &Device, &Function))) {
      continue;
    }
    const PciAddress Port{0, Device, Function};
    if (!Port.Present()) {
      continue;
    }
    SetBusNumbers(Port, 0, NextBus, NextBus);
    PciExpressWrite8(Port.At(BusNumbers + 2), 0xFF);
    TouchBus(NextBus);
    const UINT8 Last = PciAssignBusNumbersBelow(NextBus);
    PciExpressWrite8(Port.At(BusNumbers + 2), Last);
    Highest = Last;
    NextBus = static_cast<UINT8>(Last + 1);
  }

  bool DisplaySeen = false;
  for (UINT8 Bus = 1; Highest != 0 && Bus <= Highest; Bus++) {
    for (UINT8 Slot = 0; Slot < 32; Slot++) {
      const PciAddress Device{Bus, Slot, 0};
      if (!Device.Present()) {
        continue;
      }
      const bool All = IsMultiFunction(Device);
      // Functions above 0 are probed only on multi-function devices, because a single-function
      // device may answer for every function number and would be counted eight times.
      for (UINT8 Function = 0; Function < (All ? 8 : 1); Function++) {
        const PciAddress Each{Bus, Slot, Function};
        if (!Each.Present()) {
          continue;
        }
        UINT64 Size = 0;
        PciSumMmioBarSizes(Bus, Slot, Function, &Size);
        *MmioTotal += Size;
        if (!DisplaySeen && IsDisplay(Each.ClassWord(), false)) {
          DisplaySeen   = true;
          *DisplayFound = static_cast<UINT8>(Silicon::SystemAgent::DisplayFound::BehindPchRootPort);
          if (TestRoms) {
            *LegacyRom = PciFindLegacyOptionRom(RomBase, RomLimit, Each);
          }
        }
      }
    }
  }

  if (Highest != 0) {
    ClearBridgesOn(1, Highest);
  }
  // Runs over all root ports, after the bridges behind them have been cleared.
  for (UINT32 RootPort = 0; RootPort < GetPchMaxPciePortNum(); RootPort++) {
    UINT8 Device = 0, Function = 0;
    if (!EFI_ERROR(GetPchPcieRpDevFun(RootPort, &Device, &Function))) {
      const PciAddress Port{0, Device, Function};
      if (Port.Present()) {
        PciExpressAnd32(Port.At(BusNumbers), 0xFF000000);
      }
    }
  }
}

// The lowest-numbered graphics port with a display wins, unless another device keeps the VGA
// ranges. MMIO is added up for the ports in either case.
VOID CheckOffboardVga(UINT8 *DisplayFound, UINT8 PrimaryDisplay, UINT64 *MmioTotal, UINT32 RomBase, UINT32 RomLimit,
                      BOOLEAN TestRoms, BOOLEAN *LegacyRom) {
  constexpr UINT8 PegFound = static_cast<UINT8>(Silicon::SystemAgent::DisplayFound::PegPrimary);
  constexpr UINT8 PchFound = static_cast<UINT8>(Silicon::SystemAgent::DisplayFound::BehindPchRootPort);
  INT32           Selected = -1;
  const bool      Igd      = Silicon::SystemAgent::Igd.Present();
  const UINT32    Enabled  = PciExpressRead32(Silicon::SystemAgent::HostBridge.At(Silicon::SystemAgent::DeviceEnable));
  // Another device keeps the legacy VGA ranges: the integrated one by choice, or a display behind the PCH.
  const auto Excluded = [&] { return (Igd && PrimaryDisplay == 0) || *DisplayFound == PchFound; };
  const auto Select   = [&](const PciAddress &Port, UINT8 Function, BOOLEAN Rom, bool RomTested) {
    // VgaEnable forwards the legacy VGA memory and I/O ranges to this port, and Vga16 makes it
    // decode 16 address bits so that the 10-bit I/O aliases are not claimed. Both stay set after
    // the return.
    PciExpressOr16(Port.At(BridgeControl), static_cast<UINT16>(VgaEnable | Vga16));
    *DisplayFound = PegFound;
    Selected      = Function;
    if (RomTested) {
      *LegacyRom = Rom;
    }
  };
  for (UINT8 Function = 0; Function < 3; Function++) {
    const PciAddress Port{0, 1, Function};
    // The enable bits run backwards: function 0 is bit 3, function 1 bit 2 and function 2 bit 1.
    // Bit 6 of the slot status is the presence detect state.
    if ((Enabled & (1U << (3 - Function))) == 0 || !Port.Present() ||
        (PciExpressRead16(Port.At(SlotStatus)) & BIT6) == 0) {
      continue;
    }
    PciExpressAndThenOr32(Port.At(BusNumbers), 0xFF0000FF, 0x00010100);
    TouchBus(1);
    const PciAddress Device{1, 0, 0};
    if (Device.Present()) {
      *MmioTotal += SumFunctions(Device, IsMultiFunction(Device));
      const UINT16 Class = Device.ClassWord();
      if (IsDisplay(Class, true)) {
        if (!Excluded() && *DisplayFound != PegFound) {
          const BOOLEAN Rom = TestRoms ? PciFindLegacyOptionRom(RomBase, RomLimit, Device) : FALSE;
          Select(Port, Function, Rom, TestRoms != FALSE);
        }
      } else if (Class == ClassBridge) {
        BOOLEAN Rom = FALSE;
        // The scan has to be the first operand: behind Excluded() it would be skipped, and its
        // devices would be missing from MmioTotal. The local Rom keeps the caller's LegacyRom
        // unchanged if the port is not selected.
        if (PciScanBus1ForDisplay(1, Function, MmioTotal, RomBase, RomLimit, TestRoms, &Rom) && !Excluded() &&
            *DisplayFound != PegFound) {
          Select(Port, Function, Rom, TestRoms != FALSE);
        }
      }
    }
    // Frees bus 1 for the next port, which is given the same number.
    PciExpressAnd32(Port.At(BusNumbers), 0xFF0000FF);
  }
  if (Selected < 0) {
    return;
  }
  for (UINT8 Function = 0; Function < 3; Function++) {
    const PciAddress Port{0, 1, Function};
    if (Function != Selected && Port.Present()) {
      // With ISA enable set, the other graphics ports do not forward the upper 768 bytes of each 1
      // KiB I/O block, where aliases of legacy ports lie.
      PciExpressOr16(Port.At(BridgeControl), IsaEnable);
    }
  }
}
