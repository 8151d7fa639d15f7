// MrcHostRecord: the whole state of one memory-initialisation run. It lives on the stack of the memory-init entry,
// is the first argument of every memory function, and is packed: its offsets are a format, since the save region
// outlives the run and later modules read output fields through the HOBs.
//
// Four regions: the save region (what the next boot may restore), the input region (the policy copy and what the
// memory-init flow derives from the platform), the output region (what the tasks find; cleared before a restart and
// between passes) and a pointer to the sequencer's state. Docs/MemoryRecord.md maps them.
#pragma once

#include "SaveData.h"
#include "SequencerState.h"
#include <Guid/MemoryConfig.h>
#include <Guid/MemoryServicesConfig.h>

struct MrcServiceTable;

#pragma pack(push, 1)

/// What the policy and the memory-init flow hand to the tasks.
struct MrcInputRegion {
  MemoryConfig                        Policy;      // byte copy of the first 228 bytes of the policy block
  UINT32                              MaxDataRate; // the policy's limit, widened
  UINT32                              BoardType;   // selects the termination tables, 0..7
  UINT32                              SteppingCode;
  MrcCpuId                            CpuId; // not written for an unknown processor
  MrcCpuType                          CpuType;
  UINT32                              GraphicsStolenMb;
  UINT32                              GttSizeMb;
  UINT8                               DateTime[6]; // the six outputs of the platform's GetDateTime
  UINT8                               ReservedA;
  UINT8                               RestartCount; // restarts of the task table in this pass
  UINT32                              ZeroWord;     // written 0
  MrcBootFlow                         BootFlow;
  UINT8                               ReservedB;
  UINT8                               PresetReadStrobes; // 1: early command training centres the read strobes first
  UINT8                               GgcBit2;           // 1 sets bit 2 of the graphics control register
  UINT8                               ReservedC;
  Qz::Ptr32<MemoryConfig>             PolicyBlock;    // the policy itself, for the CRC and the profile fallback
  UINT32                              PolicyCopySize; // MemoryConfigCopySize
  UINT32                              PciExpressBase;
  UINT32                              MchBar;
  UINT32                              SaMiscWord30;   // copied from the system-agent policy, not read
  UINT32                              RangeBlockBase; // base of the reserved-range and read-window registers
  UINT32                              HpetBase;
  UINT32                              MeMemoryMb;
  UINT32                              LowMmioMb;
  UINT32                              TsegMb;
  UINT32                              TsegOutsideSmramMb;
  UINT32                              SaDataRangesMb;
  UINT32                              SecurityRangeMb;
  UINT8                               ReservedD[8];
  Qz::Ptr32<const EFI_PEI_SERVICES *> PeiServices;
  UINT8                               ReservedE[16];
  UINT32                              LevelValue;
  UINT16                              DdrIoSupplyMv; // 950, or 850 on some low-power parts
  UINT8                               ReservedF[4];
  UINT8                               EnabledChannels;
  MrcChannelInput                     Channels[MrcChannelCount];
  UINT8                      MarginCheckAfterTasks; // stays 0: flagged tasks are not followed by a margin check
  Qz::Ptr32<UINT8>           DebugBuffer;
  UINT32                     DebugBufferSize;
  Qz::Ptr32<UINT32>          Context;              // the entry's context word
  UINT8                      SaMiscOption;         // copied from the system-agent policy, not read
  UINT8                      LowPowerLateStepping; // low-power processor of stepping code 10 or more
  UINT8                      Ddr3RttNomEnable;     // this and the next are set to 1 together
  UINT8                      Ddr4TerminationSwitch;
  UINT8                      Lane70Bit19;
  UINT8                      ReservedG;
  UINT8                      LowPowerCpu; // processor 0x406E0 or 0x806E0
  UINT32                     CpuFamilyModel;
  UINT8                      CpuStepping;
  UINT8                      ReservedH[4];
  UINT32                     OtherCpu; // neither 0x406E0 nor 0x806E0
  Qz::Ptr32<MrcServiceTable> Services;
  UINT8                      ReservedI[4];
  MrcCompensationBoardValues Compensation;
  UINT32                     WarmResetFlags; // MemoryServicesFlags
  UINT8                      LevelByte;
};
static_assert(sizeof(MrcInputRegion) == 3121);

/// What the controller record says about the host bridge and the populated channels.
struct MrcControllerRecord {
  MrcRecordState State; // Present when a channel is populated
  UINT16         HostBridgeDeviceId;
  UINT8          HostBridgeRevision;
  UINT8          PopulatedChannels;
};
static_assert(sizeof(MrcControllerRecord) == 8);

/// What the tasks find. Sizes and bases of the memory map are in MB unless said otherwise.
struct MrcOutputRegion {
  UINT32              Size; // 14842
  UINT8               ReservedA[20];
  UINT32              Level; // set to 0 around tasks whose entry asks for it
  UINT16              TestRequest;
  UINT8               ReservedB[12];
  MrcVersion          Version;
  UINT32              MaxDataRate; // MT/s
  UINT32              DataRate;    // MT/s
  UINT32              MinTckFs;    // the clock period of MaxDataRate
  UINT32              TckFs;       // the clock period of DataRate
  MrcReferenceClock   ReferenceClock;
  UINT8               DdrRatio; // 3..15
  UINT32              Tom;      // total memory minus the engine's share
  UINT32              Tolud;
  UINT32              GraphicsStolenBase;
  UINT32              GttBase;
  UINT32              GraphicsControl; // the GGC register value
  UINT32              TsegBase;
  UINT8               RemapEnabled;
  UINT32              RemapBase;
  UINT32              RemapLimit;
  UINT32              Touud;
  UINT32              TotalMemoryMb;
  UINT32              MeBase;
  UINT32              MeSize;
  UINT32              ReservedRangeABase;
  UINT32              ReservedRangeASize;
  UINT32              ReservedRangeBBase;
  UINT32              ReservedRangeBSize;
  UINT32              DmaProtectedSize;
  UINT32              MeDramInitArgument; // second argument of the engine's DRAM-init-done message; stays 0
  UINT32              SecurityRangeBase;
  UINT32              TopOfUsableLowBytes; // top of usable low memory below the carved ranges, in bytes
  UINT32              GraphicsStolenMb;
  UINT32              GttSizeMb;
  UINT32              VddMv[MrcProfileCount];
  UINT8               ReservedRangesEnabled;
  UINT8               ReservedRangeBSize8Mb;
  UINT8               ReservedRangeASize8Mb;
  UINT8               DdrVoltageSet;
  UINT8               EccEnabled;
  UINT8               RefreshWindow; // the test engine programs its refresh-window fields
  UINT8               ShadowsValid;  // mode-register builders send the shadows instead of computing new values
  UINT8               Lpddr3ModeRegistersDone; // also "command/address training done"
  UINT8               WriteLatencyDetected;
  UINT8               JedecInitDone;
  UINT32              XmpTck[2];         // as the first DIMM declares them
  UINT8               XmpProfilesUsable; // bit 0 profile 1, bit 1 profile 2, on every DIMM
  UINT8               Ref100MhzAllowed;
  UINT8               AllDimmsAutoSelfRefresh;
  MrcDramType         DramType;
  UINT32              MemoryClearFailed;
  UINT32              CapacityLimitMb;
  UINT8               LaneCount;      // 8, or 9 with ECC
  UINT16              UnitIntervalPs; // tCK / 2000
  UINT8               TestKind;
  UINT8               TestLoop;
  UINT8               RankMask;    // OR of the populated channels' rank masks
  UINT8               ChannelMask; // bit c for a populated channel
  UINT8               Restarted;
  MarginResultTable   Margins;
  MarginEdgeFlags     EdgeFlags;
  UINT8               PowerMeterArmed;
  UINT16              BaselinePower[3];
  UINT16              CurrentPower[3];
  UINT8               ReservedC[2];
  UINT32              RegisterWrites; // every controller access is counted
  UINT32              RegisterReads;
  UINT8               AddressRangeCount;
  MrcAddressRange     AddressRanges[4];
  UINT8               ReservedD[2];
  UINT8               MinActivateCount;
  UINT8               Lpddr3WriteLatencySetB;
  UINT8               PerBitCenteringDone;
  UINT8               ThreeQuarterDensity;
  MrcControllerRecord Controller;
  MrcChannelOutput    Channels[MrcChannelCount];
  UINT8               DramVendorFlags[3];
  UINT8               HalfStep;         // the data rate is an odd multiple of half the reference step
  UINT8               LowPowerHighRate; // low-power processor, late stepping, 2133 MT/s or more
};
static_assert(sizeof(MrcOutputRegion) == 14842);

inline constexpr UINT32 MrcHostSignature = SIGNATURE_32('M', 'R', 'C', 'D');

struct MrcHostRecord {
  UINT32                       Signature;
  UINT32                       TotalSize; // sizeof (MrcHostRecord)
  MrcSaveData                  Save;
  MrcInputRegion               Input;
  MrcOutputRegion              Output;
  Qz::Ptr32<MrcSequencerState> Sequencer;
  UINT32                       Reserved;
};

#pragma pack(pop)

static_assert(sizeof(MrcHostRecord) == 24225);

// The frame.
static_assert(offsetof(MrcHostRecord, Save) == 8);
static_assert(offsetof(MrcHostRecord, Input) == 6254);
static_assert(offsetof(MrcHostRecord, Output) == 9375);
static_assert(offsetof(MrcHostRecord, Sequencer) == 24217);

// Save region.
static_assert(offsetof(MrcHostRecord, Save.Frame.Crc) == 12);
static_assert(offsetof(MrcHostRecord, Save.CapabilityA) == 16);
static_assert(offsetof(MrcHostRecord, Save.CapabilityB) == 20);
static_assert(offsetof(MrcHostRecord, Save.RegistersA) == 24);
static_assert(offsetof(MrcHostRecord, Save.RegistersB) == 1400);
static_assert(offsetof(MrcHostRecord, Save.RegistersBSecondPass) == 2928);
static_assert(offsetof(MrcHostRecord, Save.SteppingCode) == 4460);
static_assert(offsetof(MrcHostRecord, Save.CpuId) == 4464);
static_assert(offsetof(MrcHostRecord, Save.CpuType) == 4468);
static_assert(offsetof(MrcHostRecord, Save.Version) == 4472);
static_assert(offsetof(MrcHostRecord, Save.PolicyCrc) == 4476);
static_assert(offsetof(MrcHostRecord, Save.ControllerState) == 4480);
static_assert(offsetof(MrcHostRecord, Save.PopulatedChannels) == 4484);
static_assert(offsetof(MrcHostRecord, Save.Channels) == 4485);
static_assert(offsetof(MrcHostRecord, Save.Channels[0].DimmCount) == 4489);
static_assert(offsetof(MrcHostRecord, Save.Channels[0].Timings) == 4494);
static_assert(offsetof(MrcHostRecord, Save.Channels[0].Identity) == 5264);
static_assert(offsetof(MrcHostRecord, Save.Channels[1]) == 5328);
static_assert(offsetof(MrcHostRecord, Save.DataRate) == 6171);
static_assert(offsetof(MrcHostRecord, Save.TckFs) == 6175);
static_assert(offsetof(MrcHostRecord, Save.HalfStepFirstPass) == 6179);
static_assert(offsetof(MrcHostRecord, Save.HalfStep) == 6180);
static_assert(offsetof(MrcHostRecord, Save.ReferenceClock) == 6181);
static_assert(offsetof(MrcHostRecord, Save.DdrRatio) == 6185);
static_assert(offsetof(MrcHostRecord, Save.VddMv) == 6186);
static_assert(offsetof(MrcHostRecord, Save.EccEnabled) == 6202);
static_assert(offsetof(MrcHostRecord, Save.DramType) == 6203);
static_assert(offsetof(MrcHostRecord, Save.XmpTck) == 6207);
static_assert(offsetof(MrcHostRecord, Save.XmpProfilesUsable) == 6215);
static_assert(offsetof(MrcHostRecord, Save.ThreeQuarterDensity) == 6216);
static_assert(offsetof(MrcHostRecord, Save.DramVendorFlags) == 6217);
static_assert(offsetof(MrcHostRecord, Save.Lpddr3ModeRegistersDone) == 6220);
static_assert(offsetof(MrcHostRecord, Save.AddressRangeCount) == 6221);
static_assert(offsetof(MrcHostRecord, Save.AddressRanges) == 6222);

// Input region: the policy copy.
static_assert(offsetof(MrcHostRecord, Input.Policy.DebugBufferSize) == 6282);
static_assert(offsetof(MrcHostRecord, Input.Policy.Profile) == 6283);
static_assert(offsetof(MrcHostRecord, Input.Policy.UserVddMv) == 6306);
static_assert(offsetof(MrcHostRecord, Input.Policy.TrainingEnable) == 6314);
static_assert(offsetof(MrcHostRecord, Input.Policy.Flags) == 6318);
static_assert(offsetof(MrcHostRecord, Input.Policy.Flags2) == 6322);
static_assert(offsetof(MrcHostRecord, Input.Policy.BaseClockHz) == 6326);
static_assert(offsetof(MrcHostRecord, Input.Policy.UserRatio) == 6333);
static_assert(offsetof(MrcHostRecord, Input.Policy.ReservedRangesEnable) == 6334);
static_assert(offsetof(MrcHostRecord, Input.Policy.ChannelHashLowBit) == 6337);
static_assert(offsetof(MrcHostRecord, Input.Policy.SlotDisable) == 6340);
static_assert(offsetof(MrcHostRecord, Input.Policy.PowerDownMode) == 6394);
static_assert(offsetof(MrcHostRecord, Input.Policy.AddressRangeCount) == 6397);
static_assert(offsetof(MrcHostRecord, Input.Policy.PciIndexPort) == 6430);
static_assert(offsetof(MrcHostRecord, Input.Policy.Ddr4Only) == 6435);
static_assert(offsetof(MrcHostRecord, Input.Policy.PassSelection) == 6451);
static_assert(offsetof(MrcHostRecord, Input.Policy.ResetOnLowMemoryError) == 6464);
static_assert(offsetof(MrcHostRecord, Input.Policy.VoltageSettleTime) == 6470);
static_assert(offsetof(MrcHostRecord, Input.Policy.TrainingEnable2) == 6478);

// Input region: what the memory-init flow writes.
static_assert(offsetof(MrcHostRecord, Input.MaxDataRate) == 6482);
static_assert(offsetof(MrcHostRecord, Input.BoardType) == 6486);
static_assert(offsetof(MrcHostRecord, Input.SteppingCode) == 6490);
static_assert(offsetof(MrcHostRecord, Input.CpuId) == 6494);
static_assert(offsetof(MrcHostRecord, Input.CpuType) == 6498);
static_assert(offsetof(MrcHostRecord, Input.GraphicsStolenMb) == 6502);
static_assert(offsetof(MrcHostRecord, Input.GttSizeMb) == 6506);
static_assert(offsetof(MrcHostRecord, Input.DateTime) == 6510);
static_assert(offsetof(MrcHostRecord, Input.RestartCount) == 6517);
static_assert(offsetof(MrcHostRecord, Input.ZeroWord) == 6518);
static_assert(offsetof(MrcHostRecord, Input.BootFlow) == 6522);
static_assert(offsetof(MrcHostRecord, Input.PresetReadStrobes) == 6527);
static_assert(offsetof(MrcHostRecord, Input.GgcBit2) == 6528);
static_assert(offsetof(MrcHostRecord, Input.PolicyBlock) == 6530);
static_assert(offsetof(MrcHostRecord, Input.PolicyCopySize) == 6534);
static_assert(offsetof(MrcHostRecord, Input.PciExpressBase) == 6538);
static_assert(offsetof(MrcHostRecord, Input.MchBar) == 6542);
static_assert(offsetof(MrcHostRecord, Input.SaMiscWord30) == 6546);
static_assert(offsetof(MrcHostRecord, Input.RangeBlockBase) == 6550);
static_assert(offsetof(MrcHostRecord, Input.HpetBase) == 6554);
static_assert(offsetof(MrcHostRecord, Input.MeMemoryMb) == 6558);
static_assert(offsetof(MrcHostRecord, Input.LowMmioMb) == 6562);
static_assert(offsetof(MrcHostRecord, Input.TsegMb) == 6566);
static_assert(offsetof(MrcHostRecord, Input.TsegOutsideSmramMb) == 6570);
static_assert(offsetof(MrcHostRecord, Input.SaDataRangesMb) == 6574);
static_assert(offsetof(MrcHostRecord, Input.SecurityRangeMb) == 6578);
static_assert(offsetof(MrcHostRecord, Input.PeiServices) == 6590);
static_assert(offsetof(MrcHostRecord, Input.LevelValue) == 6610);
static_assert(offsetof(MrcHostRecord, Input.DdrIoSupplyMv) == 6614);
static_assert(offsetof(MrcHostRecord, Input.EnabledChannels) == 6620);
static_assert(offsetof(MrcHostRecord, Input.Channels) == 6621);
static_assert(offsetof(MrcHostRecord, Input.Channels[0].Dimms) == 6629);
static_assert(offsetof(MrcHostRecord, Input.Channels[1].Lpddr3DqByteMap) == 7955 + 1346);
static_assert(offsetof(MrcHostRecord, Input.MarginCheckAfterTasks) == 9313);
static_assert(offsetof(MrcHostRecord, Input.DebugBuffer) == 9314);
static_assert(offsetof(MrcHostRecord, Input.DebugBufferSize) == 9318);
static_assert(offsetof(MrcHostRecord, Input.Context) == 9322);
static_assert(offsetof(MrcHostRecord, Input.SaMiscOption) == 9326);
static_assert(offsetof(MrcHostRecord, Input.LowPowerLateStepping) == 9327);
static_assert(offsetof(MrcHostRecord, Input.Ddr3RttNomEnable) == 9328);
static_assert(offsetof(MrcHostRecord, Input.Ddr4TerminationSwitch) == 9329);
static_assert(offsetof(MrcHostRecord, Input.Lane70Bit19) == 9330);
static_assert(offsetof(MrcHostRecord, Input.LowPowerCpu) == 9332);
static_assert(offsetof(MrcHostRecord, Input.CpuFamilyModel) == 9333);
static_assert(offsetof(MrcHostRecord, Input.CpuStepping) == 9337);
static_assert(offsetof(MrcHostRecord, Input.OtherCpu) == 9342);
static_assert(offsetof(MrcHostRecord, Input.Services) == 9346);
static_assert(offsetof(MrcHostRecord, Input.Compensation) == 9354);
static_assert(offsetof(MrcHostRecord, Input.Compensation.ResistorOhms[2]) == 9358);
static_assert(offsetof(MrcHostRecord, Input.Compensation.Targets) == 9360);
static_assert(offsetof(MrcHostRecord, Input.Compensation.Targets[1]) == 9362);
static_assert(offsetof(MrcHostRecord, Input.Compensation.Targets[2]) == 9364);
static_assert(offsetof(MrcHostRecord, Input.WarmResetFlags) == 9370);
static_assert(offsetof(MrcHostRecord, Input.LevelByte) == 9374);

// Output region.
static_assert(offsetof(MrcHostRecord, Output.Level) == 9399);
static_assert(offsetof(MrcHostRecord, Output.TestRequest) == 9403);
static_assert(offsetof(MrcHostRecord, Output.Version) == 9417);
static_assert(offsetof(MrcHostRecord, Output.MaxDataRate) == 9421);
static_assert(offsetof(MrcHostRecord, Output.DataRate) == 9425);
static_assert(offsetof(MrcHostRecord, Output.MinTckFs) == 9429);
static_assert(offsetof(MrcHostRecord, Output.TckFs) == 9433);
static_assert(offsetof(MrcHostRecord, Output.ReferenceClock) == 9437);
static_assert(offsetof(MrcHostRecord, Output.DdrRatio) == 9441);
static_assert(offsetof(MrcHostRecord, Output.Tom) == 9442);
static_assert(offsetof(MrcHostRecord, Output.Tolud) == 9446);
static_assert(offsetof(MrcHostRecord, Output.GraphicsStolenBase) == 9450);
static_assert(offsetof(MrcHostRecord, Output.GttBase) == 9454);
static_assert(offsetof(MrcHostRecord, Output.GraphicsControl) == 9458);
static_assert(offsetof(MrcHostRecord, Output.TsegBase) == 9462);
static_assert(offsetof(MrcHostRecord, Output.RemapEnabled) == 9466);
static_assert(offsetof(MrcHostRecord, Output.RemapBase) == 9467);
static_assert(offsetof(MrcHostRecord, Output.RemapLimit) == 9471);
static_assert(offsetof(MrcHostRecord, Output.Touud) == 9475);
static_assert(offsetof(MrcHostRecord, Output.TotalMemoryMb) == 9479);
static_assert(offsetof(MrcHostRecord, Output.MeBase) == 9483);
static_assert(offsetof(MrcHostRecord, Output.MeSize) == 9487);
static_assert(offsetof(MrcHostRecord, Output.ReservedRangeABase) == 9491);
static_assert(offsetof(MrcHostRecord, Output.ReservedRangeASize) == 9495);
static_assert(offsetof(MrcHostRecord, Output.ReservedRangeBBase) == 9499);
static_assert(offsetof(MrcHostRecord, Output.ReservedRangeBSize) == 9503);
static_assert(offsetof(MrcHostRecord, Output.DmaProtectedSize) == 9507);
static_assert(offsetof(MrcHostRecord, Output.MeDramInitArgument) == 9511);
static_assert(offsetof(MrcHostRecord, Output.SecurityRangeBase) == 9515);
static_assert(offsetof(MrcHostRecord, Output.TopOfUsableLowBytes) == 9519);
static_assert(offsetof(MrcHostRecord, Output.GraphicsStolenMb) == 9523);
static_assert(offsetof(MrcHostRecord, Output.GttSizeMb) == 9527);
static_assert(offsetof(MrcHostRecord, Output.VddMv) == 9531);
static_assert(offsetof(MrcHostRecord, Output.ReservedRangesEnabled) == 9547);
static_assert(offsetof(MrcHostRecord, Output.ReservedRangeBSize8Mb) == 9548);
static_assert(offsetof(MrcHostRecord, Output.ReservedRangeASize8Mb) == 9549);
static_assert(offsetof(MrcHostRecord, Output.DdrVoltageSet) == 9550);
static_assert(offsetof(MrcHostRecord, Output.EccEnabled) == 9551);
static_assert(offsetof(MrcHostRecord, Output.RefreshWindow) == 9552);
static_assert(offsetof(MrcHostRecord, Output.ShadowsValid) == 9553);
static_assert(offsetof(MrcHostRecord, Output.Lpddr3ModeRegistersDone) == 9554);
static_assert(offsetof(MrcHostRecord, Output.WriteLatencyDetected) == 9555);
static_assert(offsetof(MrcHostRecord, Output.JedecInitDone) == 9556);
static_assert(offsetof(MrcHostRecord, Output.XmpTck) == 9557);
static_assert(offsetof(MrcHostRecord, Output.XmpProfilesUsable) == 9565);
static_assert(offsetof(MrcHostRecord, Output.Ref100MhzAllowed) == 9566);
static_assert(offsetof(MrcHostRecord, Output.AllDimmsAutoSelfRefresh) == 9567);
static_assert(offsetof(MrcHostRecord, Output.DramType) == 9568);
static_assert(offsetof(MrcHostRecord, Output.MemoryClearFailed) == 9572);
static_assert(offsetof(MrcHostRecord, Output.CapacityLimitMb) == 9576);
static_assert(offsetof(MrcHostRecord, Output.LaneCount) == 9580);
static_assert(offsetof(MrcHostRecord, Output.UnitIntervalPs) == 9581);
static_assert(offsetof(MrcHostRecord, Output.TestKind) == 9583);
static_assert(offsetof(MrcHostRecord, Output.TestLoop) == 9584);
static_assert(offsetof(MrcHostRecord, Output.RankMask) == 9585);
static_assert(offsetof(MrcHostRecord, Output.ChannelMask) == 9586);
static_assert(offsetof(MrcHostRecord, Output.Restarted) == 9587);
static_assert(offsetof(MrcHostRecord, Output.Margins) == 9588);
static_assert(offsetof(MrcHostRecord, Output.EdgeFlags) == 14196);
static_assert(offsetof(MrcHostRecord, Output.PowerMeterArmed) == 14340);
static_assert(offsetof(MrcHostRecord, Output.BaselinePower) == 14341);
static_assert(offsetof(MrcHostRecord, Output.CurrentPower) == 14347);
static_assert(offsetof(MrcHostRecord, Output.RegisterWrites) == 14355);
static_assert(offsetof(MrcHostRecord, Output.RegisterReads) == 14359);
static_assert(offsetof(MrcHostRecord, Output.AddressRangeCount) == 14363);
static_assert(offsetof(MrcHostRecord, Output.AddressRanges) == 14364);
static_assert(offsetof(MrcHostRecord, Output.MinActivateCount) == 14398);
static_assert(offsetof(MrcHostRecord, Output.Lpddr3WriteLatencySetB) == 14399);
static_assert(offsetof(MrcHostRecord, Output.PerBitCenteringDone) == 14400);
static_assert(offsetof(MrcHostRecord, Output.ThreeQuarterDensity) == 14401);
static_assert(offsetof(MrcHostRecord, Output.Controller) == 14402);
static_assert(offsetof(MrcHostRecord, Output.Controller.HostBridgeDeviceId) == 14406);
static_assert(offsetof(MrcHostRecord, Output.Controller.HostBridgeRevision) == 14408);
static_assert(offsetof(MrcHostRecord, Output.Controller.PopulatedChannels) == 14409);
static_assert(offsetof(MrcHostRecord, Output.Channels) == 14410);
static_assert(offsetof(MrcHostRecord, Output.Channels[0].RankPresent) == 18707);
static_assert(offsetof(MrcHostRecord, Output.Channels[0].Dimms) == 18709);
static_assert(offsetof(MrcHostRecord, Output.Channels[1]) == 14410 + 4901);
static_assert(offsetof(MrcHostRecord, Output.DramVendorFlags) == 24212);
static_assert(offsetof(MrcHostRecord, Output.HalfStep) == 24215);
static_assert(offsetof(MrcHostRecord, Output.LowPowerHighRate) == 24216);
