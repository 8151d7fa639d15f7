// The PCH's private registers, sideband messages, bases and decode ranges, fabric and GPIO.
#pragma once

#include <PchInfo.h>

#include "PchRegs.h"

// --- Private registers and sideband messages ------------------------------------------------------------------

/// Size 1, 2 or 4, Offset a multiple of it; EFI_INVALID_PARAMETER otherwise, with no access.
EFI_STATUS PchPcrRead(PchPid Pid, UINT32 Offset, UINT32 Size, UINT32 *Data);
EFI_STATUS PchPcrWrite(PchPid Pid, UINT32 Offset, UINT32 Size, UINT32 Data);
EFI_STATUS PchPcrAndThenOr32(PchPid Pid, UINT32 Offset, UINT32 AndMask, UINT32 OrMask);
EFI_STATUS PchPcrAndThenOr16(PchPid Pid, UINT32 Offset, UINT16 AndMask, UINT16 OrMask);
EFI_STATUS PchPcrAndThenOr8(PchPid Pid, UINT32 Offset, UINT8 AndMask, UINT8 OrMask);

/// Typed shorthands for registers whose alignment is known.
UINT32 PcrRead32(PchPid Pid, UINT32 Offset);
VOID   PcrWrite32(PchPid Pid, UINT32 Offset, UINT32 Value);

enum class SbiOpcode : UINT8 {
  MemoryRead     = 0,
  MemoryWrite    = 1,
  IoRead         = 2,
  IoWrite        = 3,
  PciConfigRead  = 4,
  PciConfigWrite = 5,
  PrivateRead    = 6,
  PrivateWrite   = 7,
  GpioLockUnlock = 0x13,
};

/// One sideband message. *Response is the interface's status field (4 until the message ran).
EFI_STATUS PchSbiExecution(PchPid Pid, UINT64 Offset, UINT8 Opcode, UINT8 Fid, UINT32 *Data, UINT8 *Response);

/// Register 0xFC of a root port's configuration space, read through its controller.
EFI_STATUS PchSbiRpRead32(UINT32 RootPort, UINT32 *Data);

/// Makes P2SB visible; *WasVisible tells whether it was.
VOID  P2sbUnhide(BOOLEAN *WasVisible);
VOID  P2sbHide();
UINT8 PchReadHpetConfig();
VOID  ItssEnableMasterMessage();

// --- Bases and decode -----------------------------------------------------------------------------------------

EFI_STATUS PchAcpiBaseSet(UINT16 Address);
EFI_STATUS PchAcpiBaseGet(UINT16 *Address);
EFI_STATUS PchPwrmBaseSet();
EFI_STATUS PchPwrmBaseGet(UINT32 *Address);

/// One generic I/O range in list form.
struct PchLpcGenIoRange {
  UINT32 Raw;

  static constexpr Field Base{15, 0}, Length{30, 16}, Enabled{31};
  UINT32                 BaseAddress() const { return Base.Get(Raw); }
  UINT32                 Size() const { return Length.Get(Raw); }
  bool                   IsEnabled() const { return Enabled.IsSet(Raw); }
};

EFI_STATUS PchLpcGenIoRangeSet(UINT16 Address, UINT32 Length);
EFI_STATUS PchLpcGenIoRangeGet(PchLpcGenIoRange (*List)[LpcGenericIoRange::Count]);
/// Turns range Index off, in the LPC bridge and in its DMI mirror.
VOID PchLpcGenIoRangeClear(UINT32 Index);

UINT32 PchHpetBaseGet();
/// TRUE when the last sleep was S3 or S4 and the platform woke from it.
BOOLEAN GetPchSleepType();

// --- Root ports, lanes and fabric -----------------------------------------------------------------------------

EFI_STATUS GetPchPcieRpDevFun(UINT32 RootPort, UINT8 *Device, UINT8 *Function);
UINT32     GetPchPcieRpBase(UINT32 RootPort);
/// The controller's lane split: 0 four x1, 1 one x2 and two x1, 2 two x2, 3 one x4.
EFI_STATUS GetPchPcieControllerConfig(UINT32 Controller, UINT32 *Config);
/// Private register 0 of a root-port controller (function numbers and strap bits).
EFI_STATUS PchPcieControllerReadRegister0(UINT32 Controller, UINT32 *Value);

EFI_STATUS PchFiaGetLaneOwner(UINT32 Lane, PchPid *PortId, UINT8 *Owner);

/// Where a high-speed I/O lane's registers are.
struct HsioLane {
  UINT8  Lane;
  PchPid Port;
  UINT16 Base; ///< Offset of the lane's registers in its PHY port.
};
VOID PchGetHsioLanePort(UINT32 Lane, HsioLane *Record);

enum class FiaOwner : UINT8 { PciExpress = 0, Sata = 2 };

EFI_STATUS PchGetSataLaneNum(UINT32 SataPort, UINT32 *Lane);
EFI_STATUS PchGetPcieLaneNum(UINT32 RootPort, UINT32 *Lane);

UINT32 PsfRootPortConfigOffset(UINT32 RootPort);
VOID   PsfDisableRootPort(UINT32 RootPort);
VOID   PsfDisableHeciFunction(UINT32 Function);
VOID   PsfEnableHeciFunction(UINT32 Function);
VOID   PsfDisablePsf3Function(UINT32 Index);
VOID   PsfDisablePsf2Function(UINT32 Index);
VOID   PsfDisableFixedFunction();
/// Sets the function-disable bit of the PSF function whose configuration register is Register.
VOID       PsfDisableFunctionAt(PchPid Port, UINT32 Register);
EFI_STATUS PsfConfigureRootPortController(UINT32 Controller, UINT32 Config);
VOID       PsfSetRootPortDestinationIds();

// --- GPIO -----------------------------------------------------------------------------------------------------

using GpioPad = UINT32;

struct GpioGroupInfo {
  PchPid Community;
  UINT16 PadOwnership;
  UINT16 PadConfig;
  UINT8  PadCount;
};

const GpioGroupInfo *GpioGetGroupTable(UINT32 *Count);
UINT32               GpioGetLowestGroup();
UINT32               GpioGetHighestGroup();
BOOLEAN              GpioIsPadValid(GpioPad Pad);
EFI_STATUS           GpioGetPadOwnership(GpioPad Pad, UINT32 *Owner);
BOOLEAN              GpioIsPadHostOwned(GpioPad Pad);
EFI_STATUS           GpioSetOutputValue(GpioPad Pad, UINT32 Value);

// --- CPU straps -----------------------------------------------------------------------------------------------

enum class StrapAction : UINT32 { Get = 0, Set = 1, Lock = 2 };

EFI_STATUS PchCpuStrapAccess(StrapAction Action, UINT16 *Value);
EFI_STATUS PchCpuConfigBitsAccess(StrapAction Action, UINT32 *Value);
