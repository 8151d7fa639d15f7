// MemoryServicesConfig: the platform services of the memory code, a config block of the pre-memory silicon
// policy. The platform fills the 44 service slots and the board tables; the memory code writes nine of its own
// functions into the block so that later PEI modules can call them.
//
// Every service is called from 32-bit PEI with plain 32- and 64-bit values; "Host" is the memory code's run record,
// opaque to the platform. Pointers are stored in 32 bits, so that a 64-bit build of the same code (kept below
// 4 GB) sees the same layout.
#pragma once

#include <ConfigBlockHeader.h>
#include <Cpp/Edk2Pei.h>
#include <Cpp/Support.h>

#define MEMORY_SERVICES_CONFIG_GUID                                                                                    \
  {                                                                                                                    \
    0xC56C73D0, 0x1CDB, 0x4C0C, {                                                                                      \
      0xA9, 0x57, 0xEA, 0x62, 0xA9, 0xE6, 0xF5, 0x0C                                                                   \
    }                                                                                                                  \
  }

#pragma pack(push, 1)

/// One row of the SPD range tables handed to ReadSpdData: SPD bytes First..Last, read when bit (boot flow) of
/// Flags is set.
struct MrcSpdRange {
  UINT16 First;
  UINT16 Last;
  UINT32 Flags;
};
static_assert(sizeof(MrcSpdRange) == 8);

/// A DRAM location, as the exported address decoder and encoder exchange it.
struct MrcDramAddress {
  UINT8  Reserved; // written 0 by the decoder, not read by the encoder
  UINT8  Channel;
  UINT8  Dimm;
  UINT8  Rank;      // within the DIMM
  UINT8  BankGroup; // DDR3 and LPDDR3: the bank's top bit
  UINT8  Bank;      // within the group, 0..3
  UINT16 Column;
  UINT32 Row;
};
static_assert(sizeof(MrcDramAddress) == 12);
static_assert(offsetof(MrcDramAddress, Column) == 6);
static_assert(offsetof(MrcDramAddress, Row) == 8);

#pragma pack(pop)

// The platform services, in slot order.
using MrcIoRead8Fn             = UINT8              EFIAPI(UINT32 Port);
using MrcIoRead16Fn            = UINT16            EFIAPI(UINT32 Port);
using MrcIoRead32Fn            = UINT32            EFIAPI(UINT32 Port);
using MrcIoWrite8Fn            = VOID              EFIAPI(UINT32 Port, UINT8 Value);
using MrcIoWrite16Fn           = VOID             EFIAPI(UINT32 Port, UINT16 Value);
using MrcIoWrite32Fn           = VOID             EFIAPI(UINT32 Port, UINT32 Value);
using MrcMmioRead8Fn           = UINT8            EFIAPI(UINT32 Address);
using MrcMmioRead16Fn          = UINT16          EFIAPI(UINT32 Address);
using MrcMmioRead32Fn          = UINT32          EFIAPI(UINT32 Address);
using MrcMmioRead64Fn          = UINT64          EFIAPI(UINT32 Address);
using MrcMmioWrite8Fn          = VOID            EFIAPI(UINT32 Address, UINT8 Value);
using MrcMmioWrite16Fn         = VOID           EFIAPI(UINT32 Address, UINT16 Value);
using MrcMmioWrite32Fn         = VOID           EFIAPI(UINT32 Address, UINT32 Value);
using MrcMmioWrite64Fn         = VOID           EFIAPI(UINT32 Address, UINT64 Value);
using MrcUnusedServiceFn       = VOID         EFIAPI(VOID);
using MrcGetPciCf8AddressFn    = UINT32    EFIAPI(UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register);
using MrcGetPciExpressOffsetFn = UINT32 EFIAPI(UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register);
using MrcGetDateTimeFn = VOID      EFIAPI(UINT8 *Out0, UINT8 *Out1, UINT8 *Out2, UINT8 *Out3, UINT8 *Out4, UINT8 *Out5);
using MrcGetTimeStampFn  = UINT64   EFIAPI(VOID *Host);
using MrcCopyMemFn       = VOID          EFIAPI(VOID *Destination, const VOID *Source, UINT32 Count);
using MrcSetMemFn        = VOID           EFIAPI(VOID *Destination, UINT32 Count, UINT8 Value);
using MrcSetMem16Fn      = VOID         EFIAPI(VOID *Destination, UINT32 Count, UINT16 Value);
using MrcSetMem32Fn      = VOID         EFIAPI(VOID *Destination, UINT32 Count, UINT32 Value);
using MrcShiftU64Fn      = UINT64       EFIAPI(UINT64 Value, UINT8 Count);
using MrcMultU64x32Fn    = UINT64     EFIAPI(UINT64 Multiplicand, UINT32 Multiplier);
using MrcDivU64x64Fn     = UINT64      EFIAPI(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder);
using MrcReadSpdDataFn   = VOID      EFIAPI(UINT32 BootFlow, UINT8 SmbusAddress, UINT8 *Image, const MrcSpdRange *First,
                                            UINT32 FirstCount, const MrcSpdRange *Second, UINT32 SecondCount,
                                            const MrcSpdRange *Third, UINT32 ThirdCount);
using MrcGetRandom32Fn   = VOID      EFIAPI(UINT32 *Value);
using MrcMailboxReadFn   = VOID      EFIAPI(UINT32 Kind, UINT32 Command, UINT32 *Data, UINT32 *Status);
using MrcMailboxWriteFn  = VOID     EFIAPI(UINT32 Kind, UINT32 Command, UINT32 Data, UINT32 *Status);
using MrcGetDdrVoltageFn = UINT32  EFIAPI(VOID *Host, UINT32 NominalMv);
using MrcSetDdrVoltageFn = VOID    EFIAPI(VOID *Host, UINT32 NominalMv, UINT32 TargetMv);
using MrcTaskHookFn      = UINT32       EFIAPI(VOID *Host, UINT32 TaskId, UINT32 Reserved);
using MrcPostCodeFn      = VOID         EFIAPI(VOID *Host, UINT16 Code);
using MrcReadMsr64Fn     = UINT64      EFIAPI(UINT32 Index);
using MrcWriteMsr64Fn    = VOID       EFIAPI(UINT32 Index, UINT64 Value);
using MrcDramResetControlFn = VOID EFIAPI(UINT32 PciExpressBase, UINT32 Level);

/// The 44 platform slots, as they lie in MemoryServicesConfig and in the first 176 bytes of the memory code's own
/// service table.
struct MrcPlatformServices {
  Qz::Ptr32<MrcIoRead8Fn>             IoRead8;
  Qz::Ptr32<MrcIoRead16Fn>            IoRead16; // not called
  Qz::Ptr32<MrcIoRead32Fn>            IoRead32;
  Qz::Ptr32<MrcIoWrite8Fn>            IoWrite8;
  Qz::Ptr32<MrcIoWrite16Fn>           IoWrite16; // not called
  Qz::Ptr32<MrcIoWrite32Fn>           IoWrite32;
  Qz::Ptr32<MrcMmioRead8Fn>           MmioRead8;  // not called
  Qz::Ptr32<MrcMmioRead16Fn>          MmioRead16; // not called
  Qz::Ptr32<MrcMmioRead32Fn>          MmioRead32;
  Qz::Ptr32<MrcMmioRead64Fn>          MmioRead64;
  Qz::Ptr32<MrcMmioWrite8Fn>          MmioWrite8;
  Qz::Ptr32<MrcMmioWrite16Fn>         MmioWrite16; // not called
  Qz::Ptr32<MrcMmioWrite32Fn>         MmioWrite32;
  Qz::Ptr32<MrcMmioWrite64Fn>         MmioWrite64;
  Qz::Ptr32<MrcUnusedServiceFn>       Unused14[4];
  Qz::Ptr32<MrcGetPciCf8AddressFn>    GetPciCf8Address;
  Qz::Ptr32<MrcGetPciExpressOffsetFn> GetPciExpressOffset;
  Qz::Ptr32<MrcGetDateTimeFn>         GetDateTime;
  Qz::Ptr32<MrcGetTimeStampFn>        GetTimeStamp; // every bounded wait lasts 10,000 of its units
  Qz::Ptr32<MrcCopyMemFn>             CopyMem;
  Qz::Ptr32<MrcSetMemFn>              SetMem;
  Qz::Ptr32<MrcSetMem16Fn>            SetMem16;
  Qz::Ptr32<MrcSetMem32Fn>            SetMem32;
  Qz::Ptr32<MrcShiftU64Fn>            LShiftU64;
  Qz::Ptr32<MrcShiftU64Fn>            RShiftU64;
  Qz::Ptr32<MrcMultU64x32Fn>          MultU64x32;
  Qz::Ptr32<MrcDivU64x64Fn>           DivU64x64;
  Qz::Ptr32<MrcReadSpdDataFn>         ReadSpdData;
  Qz::Ptr32<MrcGetRandom32Fn>         GetRandom32;
  Qz::Ptr32<MrcMailboxReadFn>         MailboxRead;
  Qz::Ptr32<MrcMailboxWriteFn>        MailboxWrite;
  Qz::Ptr32<MrcGetDdrVoltageFn>       GetDdrVoltage;
  Qz::Ptr32<MrcSetDdrVoltageFn>       SetDdrVoltage;
  Qz::Ptr32<MrcTaskHookFn>            TaskHook;
  Qz::Ptr32<MrcPostCodeFn>            PostCode;
  Qz::Ptr32<MrcUnusedServiceFn>       Unused38[2];
  Qz::Ptr32<MrcReadMsr64Fn>           ReadMsr64;
  Qz::Ptr32<MrcWriteMsr64Fn>          WriteMsr64;
  Qz::Ptr32<MrcUnusedServiceFn>       Unused42;
  Qz::Ptr32<MrcDramResetControlFn>    DramResetControl; // level 0 asserts the DRAM reset, 1 releases it
};
static_assert(sizeof(MrcPlatformServices) == 44 * 4);
static_assert(offsetof(MrcPlatformServices, GetPciCf8Address) == 18 * 4);
static_assert(offsetof(MrcPlatformServices, GetTimeStamp) == 21 * 4);
static_assert(offsetof(MrcPlatformServices, ReadSpdData) == 30 * 4);
static_assert(offsetof(MrcPlatformServices, TaskHook) == 36 * 4);
static_assert(offsetof(MrcPlatformServices, PostCode) == 37 * 4);
static_assert(offsetof(MrcPlatformServices, ReadMsr64) == 40 * 4);
static_assert(offsetof(MrcPlatformServices, DramResetControl) == 43 * 4);

// The functions that the memory code exports; "Host" is a run record that no longer exists after memory
// initialisation, so callers of the functions that take one must supply their own.
using MemoryAddressDecodeFn     = EFI_STATUS EFIAPI(UINT64 Address, MrcDramAddress *Location);
using MemoryAddressEncodeFn     = EFI_STATUS EFIAPI(const MrcDramAddress *Location, UINT64 *Address);
using MrcIsChannelPopulatedFn   = BOOLEAN  EFIAPI(const VOID *Outputs, UINT8 Channel);
using MrcNullHookFn             = UINT32             EFIAPI(VOID *Host);
using MrcShiftMarginParameterFn = UINT32 EFIAPI(VOID *Host, UINT8 Id, INT32 Value, UINT8 Slope, UINT8 Broadcast,
                                                UINT8 Channel, UINT8 Rank, UINT16 Lane, UINT8 Unused, UINT8 Store,
                                                UINT8 NoWait, UINT8 RankSource);
using MrcSignExtendFieldFn      = UINT32      EFIAPI(UINT32 Value, UINT8 Width, UINT8 Top);
using MrcSetCommandTimingFn = INT32      EFIAPI(VOID *Host, UINT8 Channel, UINT8 Group, UINT8 RankMask, UINT8 LaneMask,
                                                INT32 Value, UINT8 Store);
using MrcSetDramVrefFn = UINT32 EFIAPI(VOID *Host, UINT8 ChannelOrSelector, UINT8 Store, INT32 Offset, UINT8 RankMask,
                                       UINT16 LaneMask, UINT8 PerDevice, UINT8 NoWait);
using ProgramPowerThermalConfigFn = VOID EFIAPI(VOID *Host);

/// The nine exported functions.
struct MrcMemoryConfigExports {
  Qz::Ptr32<MemoryAddressDecodeFn>       MemoryAddressDecode;
  Qz::Ptr32<MemoryAddressEncodeFn>       MemoryAddressEncode;
  Qz::Ptr32<MrcIsChannelPopulatedFn>     MrcIsChannelPopulated; // takes the output region, not the record
  Qz::Ptr32<MrcNullHookFn>               MrcNullHook;
  Qz::Ptr32<MrcShiftMarginParameterFn>   MrcShiftMarginParameter;
  Qz::Ptr32<MrcSignExtendFieldFn>        MrcSignExtendField;
  Qz::Ptr32<MrcSetCommandTimingFn>       MrcSetCommandTiming;
  Qz::Ptr32<MrcSetDramVrefFn>            MrcSetDramVref;
  Qz::Ptr32<ProgramPowerThermalConfigFn> ProgramPowerThermalConfig;
};
static_assert(sizeof(MrcMemoryConfigExports) == 9 * 4);

#pragma pack(push, 1)

/// The compensation values of the board: three resistor values in ohms, then five targets. None may be 0.
struct MrcCompensationBoardValues {
  UINT16 ResistorOhms[3];
  UINT16 Targets[5];
};
static_assert(sizeof(MrcCompensationBoardValues) == 16);

struct MemoryServicesConfig {
  ConfigBlockHeader      Header;
  MrcPlatformServices    Services;
  MrcMemoryConfigExports Exports; // written by the memory code
  // SPD images of the slots without an SMBus address, index channel x 2 + slot, 512 bytes each.
  Qz::Ptr32<const UINT8[512]>                 SpdImages;
  Qz::Ptr32<const UINT8[2][12]>               Lpddr3DqByteMaps;  // one row per channel
  Qz::Ptr32<const UINT8[2][8]>                Lpddr3DqsByteMaps; // one row per channel
  Qz::Ptr32<const MrcCompensationBoardValues> CompensationValues;
  UINT64                                      PeiMemorySize;
  UINT8                                       ReservedA[16];
  UINT32                                      Flags; // MemoryServicesFlags
  UINT8                                       LevelValue;
  UINT8                                       ReservedB[3];
};
static_assert(offsetof(MemoryServicesConfig, Services) == 0x1C);
static_assert(offsetof(MemoryServicesConfig, Exports) == 0xCC);
static_assert(offsetof(MemoryServicesConfig, Exports.MemoryAddressEncode) == 0xD0);
static_assert(offsetof(MemoryServicesConfig, Exports.MrcSignExtendField) == 0xE0);
static_assert(offsetof(MemoryServicesConfig, Exports.ProgramPowerThermalConfig) == 0xEC);
static_assert(offsetof(MemoryServicesConfig, SpdImages) == 0xF0);
static_assert(offsetof(MemoryServicesConfig, Lpddr3DqByteMaps) == 0xF4);
static_assert(offsetof(MemoryServicesConfig, Lpddr3DqsByteMaps) == 0xF8);
static_assert(offsetof(MemoryServicesConfig, CompensationValues) == 0xFC);
static_assert(offsetof(MemoryServicesConfig, PeiMemorySize) == 0x100);
static_assert(offsetof(MemoryServicesConfig, Flags) == 0x118);
static_assert(offsetof(MemoryServicesConfig, LevelValue) == 0x11C);
static_assert(sizeof(MemoryServicesConfig) == 0x120);

#pragma pack(pop)

/// Bits of MemoryServicesConfig::Flags.
struct MemoryServicesFlags {
  static constexpr Qz::Field WarmResetFastBoot{0}; // a warm reset may restore the saved training
};
