// Powering down the graphics ports that have nothing to drive, and the lanes that a narrow link leaves idle; the
// PHY constants that follow from which ports stay.
#include "PegOps.h"

#include "../Cpu/CpuPreMem.h"

namespace Silicon::Peg {

namespace {

VOID GateBundle(UINT8 Bundle) {
  PciExpressOr32(PegPort(0).At(BundlePower::Offset + 32U * Bundle), static_cast<UINT32>(BundlePower::Gate.Mask()));
}

/// Which bundles a port's lanes occupy, by strap and lane reversal.
struct PortBundles {
  UINT8 Port;
  UINT8 Strap; ///< 0xFF: any strap not listed before for the port.
  UINT8 First, Last;
  UINT8 ReversedFirst, ReversedLast;
};
constexpr UINT8       AnyStrap        = 0xFF;
constexpr PortBundles PortBundleMap[] = {
    {0, 3, 0, 7, 0, 7}, {0, AnyStrap, 0, 3, 4, 7}, {1, 0, 4, 5, 2, 3}, {1, 2, 4, 7, 0, 3}, {2, 0, 6, 7, 0, 1},
};

struct PhyConstant {
  UINT32 Offset;
  UINT32 Port2Down;
  UINT32 Otherwise;
};
constexpr PhyConstant PhyConstants[] = {
    {0x7400, 0x08241051, 0x08241251}, {0x7404, 0x08241051, 0x08241251},
    {0x7408, 0x02208412, 0x0220A412}, {0x740C, 0x10, 0x10},
    {0x7410, 0x758, 0x6D6},           {0x7414, 0x3039C8, 0x339DC7},
    {0x7418, 0x301080, 0x301080},     {0x741C, 0x3039C7, 0x339DC7},
    {0x7454, 0x601080, 0x601080},     {0x7458, 0x0400E388, 0x041C7388},
    {0x745C, 0x200, 0x200},           {0x7460, 0x4100, 0x4100},
    {0x746C, 0x48A, 0x48A},
};

constexpr UINT32 PortsGoneRegister = 0x5DA8;

} // namespace

VOID PegPowerDownIdleLanes(PcieRpOps *, Record *Rec) {
  if (!Rec->HasEndpoint || Rec->CommonWidth == 0) {
    return;
  }
  const UINT8 Used               = static_cast<UINT8>((Rec->CommonWidth + 1) & ~1);
  const UINT8 Count              = Used >= Rec->Lanes ? 0 : static_cast<UINT8>(Rec->Lanes - Used);
  UINT8       Lanes[MaxPegLanes] = {}, Taken = 0;
  for (UINT8 Position = Used; Position < Used + Count && Position < MaxPegLanes; Position++) {
    Lanes[Taken++] = Rec->LaneNumbers[Position];
  }
  UINT8 Bundles[MaxPegLanes] = {}, BundleCount = 0;
  GetUniqueBundleList(Lanes, Taken, Bundles, &BundleCount);
  for (UINT8 Index = 0; Index < BundleCount && Index < MaxBundles; Index++) {
    GateBundle(Bundles[Index]);
  }
}

VOID PegPowerDownPortLanes(PcieRpOps *, UINT8 Port) {
  const UINT8 Strap = static_cast<UINT8>(Bifurcation::Strap.Get(PciExpressRead32(PegPort(0).At(Bifurcation::Offset))));
  const bool  Reversed = LaneSelect::Reversal.IsSet(PciExpressRead32(PegPort(0).At(LaneSelect::Offset)));
  for (const PortBundles &Each : PortBundleMap) {
    if (Each.Port != Port || (Each.Strap != Strap && Each.Strap != AnyStrap)) {
      continue;
    }
    const UINT8 First = Reversed ? Each.ReversedFirst : Each.First;
    const UINT8 Last  = Reversed ? Each.ReversedLast : Each.Last;
    for (UINT8 Bundle = First; Bundle <= Last; Bundle++) {
      GateBundle(Bundle);
    }
    return;
  }
}

VOID PegPowerDownPorts(PcieRpOps *Ops, UINT8 Mask) {
  bool KeepPort0 = false;
  if ((Mask & (BIT1 | BIT2)) != (BIT1 | BIT2)) {
    KeepPort0 = (Mask & BIT0) != 0;
    Mask &= static_cast<UINT8>(~BIT0);
  }
  for (INT32 Port = MaxPegPorts - 1; Port >= 0; Port--) {
    const UINT8 P   = static_cast<UINT8>(Port);
    const bool  Set = (Mask & (1U << P)) != 0;
    if ((!Set && !(P == 0 && KeepPort0)) || !PegPort(P).Present()) {
      continue;
    }
    PciExpressOr32(PegPort(P).At(PortDisableD20::Offset), static_cast<UINT32>(PortDisableD20::Bit30.Mask()));
    PciExpressOr16(PegPort(P).At(LinkControl::Offset), static_cast<UINT16>(LinkControl::Disable.Mask()));
    const bool Settled = PollUntil(
        1000,
        [&] {
          const UINT32 State =
              static_cast<UINT32>(PortLinkStates::Of(P).Get(PciExpressRead32(PegPort(0).At(PortLinkStates::Offset))));
          if (State != 0 && State != 2) {
            MicroSecondDelay(100);
          }
          return State;
        },
        [](UINT32 State) { return State == 0 || State == 2; });
    if (!Settled) {
      Mask |= static_cast<UINT8>(1U << P);
      continue;
    }
    PciExpressOr32(PegPort(P).At(PortControlC20::Offset), static_cast<UINT32>(PortControlC20::Bits5To4.Mask()));
    Ops->Sa->PowerDownPortLanes(Ops, P);
    if (Set) {
      PciExpressAnd32(HostBridgeFunction.At(DeviceEnable), static_cast<UINT32>(~HostDeviceEnable::Peg(P).Mask()));
    }
  }
  const CpuSku Sku = GetCpuSku();
  if ((Mask & 7) == 7 && (Sku == CpuSku::DesktopAlt || Sku == CpuSku::Desktop)) {
    MmioOr32(Ops->Sa->MchBar + PortsGoneRegister, BIT3);
  }
}

VOID SaProgramPegPhyConstants(PcieRpOps *Ops, UINT8 Mask) {
  if ((Mask & (BIT1 | BIT2)) == (BIT1 | BIT2)) {
    return;
  }
  const bool Port2Down = (Mask & BIT2) != 0;
  for (const PhyConstant &Each : PhyConstants) {
    MmioWrite32(Ops->Sa->MchBar + Each.Offset, Port2Down ? Each.Port2Down : Each.Otherwise);
  }
}

} // namespace Silicon::Peg
