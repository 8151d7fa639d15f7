// The PHY window: a device that the host bridge shows at device 7 while the preset search margins lanes, with one
// error counter per port; and the routing of the PHY's monitor signals to it.
#include "PegOps.h"

namespace Silicon::Peg {

namespace {

constexpr UINT32 WindowBase         = 0xFED85000;
constexpr UINT32 WindowDeviceOffset = 7U << 15;
constexpr UINT32 Command = 0x04, Bar0 = 0x10, Bar0High = 0x14;
constexpr UINT32 GroupSize = 16, Groups = 4, ErrorCounter = 12;

enum class Base : UINT8 { MchBar, DmiBar, Port0, Port1, Port2, Gdxc };
struct Route {
  Base   Where;
  UINT32 Offset;
  UINT32 Value;
};
constexpr Route Routing[] = {
    {Base::MchBar, 0x6430, 3},         {Base::MchBar, 0x643C, 0},        {Base::MchBar, 0x6434, 0x76543210},
    {Base::MchBar, 0x7168, 7},         {Base::MchBar, 0x7198, 0x2B},     {Base::MchBar, 0x7180, 0x76543210},
    {Base::MchBar, 0x7170, 7},         {Base::MchBar, 0x7194, 0},        {Base::MchBar, 0x7184, 0x76543210},
    {Base::DmiBar, 0xC40, 11},         {Base::DmiBar, 0xCB0, 0},         {Base::DmiBar, 0xC44, 0x76540210},
    {Base::MchBar, 0x718C, 11},        {Base::MchBar, 0x719C, 0},        {Base::MchBar, 0x7188, 0x76543210},
    {Base::Port0, 0xC70, 3},           {Base::Port0, 0xC7C, 0},          {Base::Port0, 0xC40, 7},
    {Base::Port0, 0xCB0, 41},          {Base::Port0, 0xC44, 0x76543210}, {Base::Port1, 0xC40, 7},
    {Base::Port1, 0xCB0, 41},          {Base::Port1, 0xC44, 0x76543200}, {Base::Port2, 0xC40, 11},
    {Base::Port2, 0xCB0, 0},           {Base::Port2, 0xC44, 0x76543010}, {Base::Gdxc, 0xA04, 2},
    {Base::MchBar, 0x6438, 0x14A0000},
};

VOID WriteRoutes(PcieRpOps *Ops, bool Set) {
  const SaPegOps &Sa = *Ops->Sa;
  for (const Route &Each : Routing) {
    const UINT32 Value = Set ? Each.Value : 0;
    switch (Each.Where) {
      case Base::MchBar:
        MmioWrite32(Sa.MchBar + Each.Offset, Value);
        break;
      case Base::DmiBar:
        MmioWrite32(static_cast<UINTN>(Sa.DmiBar) + Each.Offset, Value);
        break;
      case Base::Gdxc:
        MmioWrite32(Sa.GdxcBase + Each.Offset, Value);
        break;
      default:
        PciExpressWrite32(PegPort(static_cast<UINT8>(static_cast<UINT8>(Each.Where) - 2)).At(Each.Offset), Value);
        break;
    }
  }
}

UINTN ConfigBase() {
  return PciExpressRead32(HostBridgeFunction.At(PciExpressBar)) & ~7U;
}

VOID ResetWindow(UINT32 Window) {
  for (UINT32 Group = 0; Group < Groups; Group++) {
    MmioWrite32(Window + GroupSize * Group + 0, 0x40000);
    MmioWrite32(Window + GroupSize * Group + 4, 0);
    MmioWrite32(Window + GroupSize * Group + 8, 0xFF000000);
    MmioWrite32(Window + GroupSize * Group + 12, 0);
  }
}

VOID InitialiseWindow(UINT32 Window) {
  for (UINT32 Group = 0; Group < Groups; Group++) {
    MmioWrite32(Window + GroupSize * Group + 4, 0xA100 + Group);
  }
  MmioWrite32(Window, 0x110000);
  MicroSecondDelay(1000);
  for (UINT32 Group = 0; Group < Groups; Group++) {
    MmioWrite32(Window + GroupSize * Group, 0x22100 + Group);
  }
}

} // namespace

UINT32 PegOpenPhyWindow(PcieRpOps *Ops) {
  WriteRoutes(Ops, true);
  const UINTN Config = ConfigBase();
  MmioOr32(Config + DeviceEnable, static_cast<UINT32>(HostDeviceEnable::PhyWindowDevice.Mask()));
  MmioWrite32(Config + WindowDeviceOffset + Bar0, WindowBase);
  MmioWrite32(Config + WindowDeviceOffset + Bar0High, 0);
  MmioOr16(Config + WindowDeviceOffset + Command, BIT1);
  ResetWindow(WindowBase);
  InitialiseWindow(WindowBase);
  return WindowBase;
}

VOID PegClosePhyWindow(PcieRpOps *Ops, UINT32 Window) {
  ResetWindow(Window);
  const UINTN Config = ConfigBase();
  MmioAnd16(Config + WindowDeviceOffset + Command, static_cast<UINT16>(~BIT1));
  MmioAnd32(Config + WindowDeviceOffset + Bar0, 0xFFF);
  MmioWrite32(Config + WindowDeviceOffset + Bar0High, 0);
  MmioAnd32(Config + DeviceEnable, static_cast<UINT32>(~HostDeviceEnable::PhyWindowDevice.Mask()));
  WriteRoutes(Ops, false);
}

UINT32 PegReadPhyWindowStatus(PcieRpOps *, UINT32 Window, Record *Rec) {
  return MmioRead32(Window + GroupSize * Rec->Port() + ErrorCounter);
}

VOID PegReinitPhyWindow(PcieRpOps *, UINT32 Window) {
  ResetWindow(Window);
  InitialiseWindow(Window);
}

} // namespace Silicon::Peg
