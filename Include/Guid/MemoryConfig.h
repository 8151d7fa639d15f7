// MemoryConfig: the memory policy, a config block of the pre-memory silicon policy. The platform fills it; the
// memory code copies its first 228 bytes, header included, into the input region of the host record and reads
// them there, so this layout is also part of the saved-data check (its CRC-32 is kept with the training data).
#pragma once

#include <ConfigBlockHeader.h>
#include <Cpp/Support.h>

#define MEMORY_CONFIG_GUID                                                                                             \
  {                                                                                                                    \
    0x26CF084C, 0xC9DB, 0x41BB, {                                                                                      \
      0x92, 0xC6, 0xD1, 0x97, 0xB8, 0xA1, 0xE4, 0xBF                                                                   \
    }                                                                                                                  \
  }

/// Which timings the memory runs with.
enum class MrcMemoryProfile : UINT8 {
  Standard = 0, // the JEDEC timings of the SPD
  User     = 1, // the user timings and ratio of this block
  Xmp1     = 2, // the first extended profile of the SPD
  Xmp2     = 3, // the second extended profile of the SPD
};

/// Size of the debug log buffer behind the debug HOB.
enum class MrcDebugBufferSelector : UINT8 {
  Small = 2, // 1,024 bytes
  Large = 3, // 64,452 bytes; any other value gives one byte
};

#pragma pack(push, 1)

/// One address range that the controller is asked to watch (two 32-bit halves of a 64-bit address).
struct MrcAddressRangeInput {
  UINT32 Low;
  UINT32 High;
};

/// A pair of 8-bit values that one register takes as its low and high byte.
struct MrcBytePair {
  UINT8 Low;
  UINT8 High;
};

/// The memory policy. Only the first 228 bytes exist as far as the memory code knows; Header.Length gives the
/// block's real size.
struct MemoryConfig {
  ConfigBlockHeader      Header;
  MrcDebugBufferSelector DebugBufferSize;
  MrcMemoryProfile       Profile;
  // User timings in clocks, used with the user profile (0 = take the SPD's value).
  UINT16 UserCl;
  UINT16 UserTrcdTrp;
  UINT16 UserTras;
  UINT16 UserTwr;
  UINT16 UserTrfc;
  UINT16 UserTrrd;
  UINT16 UserTwtr;
  UINT16 UserTrtp;
  UINT16 UserTfaw;
  UINT16 UserCwl;
  UINT16 UserTrefi;
  UINT16 UserVddMv; // 0 = not given; cleared together with the profile
  UINT8  UserCommandRate;
  UINT8  LockMemoryMap; // non-zero: lock the host bridge's memory-map registers at the end
  UINT8  ReservedA[4];
  UINT32 TrainingEnable; // MrcTrainingEnable bits
  UINT32 Flags;          // MemoryConfigFlags
  UINT32 Flags2;         // MemoryConfigFlags2
  UINT32 BaseClockHz;    // below 90 MHz means 100 MHz; others are rounded down to whole MHz
  UINT16 MaxDataRate;    // MT/s; 0 = no limit of the policy's own
  // Reference clock (0 = 133 MHz, 1 = 100 MHz) and the user's DDR ratio (user profile, 0 = derive it). The profile
  // fallback clears both bytes together as one word.
  UINT8                ReferenceClock;
  UINT8                UserRatio;
  UINT8                ReservedRangesEnable; // 1 enables the two reserved ranges of the memory map
  UINT8                ReservedRangeBSize;   // units of 8 MB, unless the system agent supplies a size
  UINT8                ReservedRangeASize;
  UINT8                ChannelHashLowBit; // channel-hash settings, used with MemoryConfigFlags::ChannelHash
  UINT16               ChannelHashMask;
  UINT8                SlotDisable[2]; // per channel: 0 none, 1 slot 0, 2 slot 1, 3 both
  UINT8                PowerLimit1WindowHigh;
  UINT8                PowerLimit1WindowLow;
  UINT8                PowerLimit0WindowHigh;
  UINT8                PowerLimit0WindowLow;
  UINT16               PowerLimit1;
  UINT16               PowerLimit0;
  MrcBytePair          ThermalThresholds[4];
  MrcBytePair          ThermalBudget;
  UINT16               ThermalWords[3];
  MrcBytePair          DimmWeight5[2]; // per channel {DIMM 0, DIMM 1}, used with MemoryConfigFlags::PolicyPowerWeights
  MrcBytePair          DimmWeight4[2];
  UINT16               DimmWeight3[2];
  UINT16               DimmWeight1[2];
  UINT16               DimmWeight2[2];
  UINT16               CommandIdleValue;
  UINT8                ReservedB;
  UINT8                ChannelPowerBudget;       // DDR3 and DDR4
  UINT8                ChannelPowerBudgetLpddr3; // LPDDR3
  UINT8                PowerWeightScale;
  UINT8                ChannelWeight1;
  UINT8                ChannelWeight0;
  UINT8                PowerDownMode;        // 0, 1, 6, or 255 for automatic
  UINT8                PowerDownIdleTimer;   // 0 = default
  UINT8                Lpddr3CommandLineMap; // a nibble per channel: bit m = the rank that command line m serves
  UINT8                AddressRangeCount;    // 0 none, 1..4 the ranges below, 5..8 random ranges
  MrcAddressRangeInput AddressRanges[4];
  UINT16               PciIndexPort;
  UINT16               PciDataPort;
  UINT8                Lpddr3CommandDriveBits; // LPDDR3 bits 30:28 of the broadcast 0x6C lane register
  UINT8                Ddr4Only;               // non-zero: any other DRAM type is refused
  UINT16               FirstPassDataRate;      // MT/s of the first of two passes; 0 = 1067, DDR4 1333
  UINT8                ReservedC[6];
  UINT16               DramPowerFactor[2]; // the two values handed to the CPU's power mailbox
  UINT8                SendPowerMailbox;   // 1 sends them
  UINT8                RefreshWorkaround;  // 1 forces the vendor refresh bit
  UINT8                VendorRefreshBits;  // bits 3:0
  UINT8                PassSelection;      // MrcPassSelection
  UINT8                ReservedD[12];
  UINT8                ResetOnLowMemoryError; // fast flow: a failing low-memory test resets instead of failing
  UINT8                VendorWorkaroundMode;
  UINT8                MailboxFields[4];  // low three bits each, compared with the CPU mailbox setting
  UINT32               VoltageSettleTime; // added to every DDR voltage settle time
  UINT8                CommandStretch1N;
  UINT8                PowerDownOption;
  UINT8                LegacySmram; // bit 0: the legacy window is SMRAM at 0xA0000, bit 1: SMRAM at its high alias
  UINT8                ReservedE;
  UINT8                TrainingEnable2; // MrcTrainingEnable2 bits
  UINT8                ReservedF[3];
};

#pragma pack(pop)

/// The part of MemoryConfig that the memory code copies and checks.
inline constexpr UINT32 MemoryConfigCopySize = 228;

static_assert(sizeof(MemoryConfig) == MemoryConfigCopySize);
static_assert(offsetof(MemoryConfig, DebugBufferSize) == 0x1C);
static_assert(offsetof(MemoryConfig, UserCl) == 0x1E);
static_assert(offsetof(MemoryConfig, UserTrefi) == 0x32);
static_assert(offsetof(MemoryConfig, UserVddMv) == 0x34);
static_assert(offsetof(MemoryConfig, UserCommandRate) == 0x36);
static_assert(offsetof(MemoryConfig, LockMemoryMap) == 0x37);
static_assert(offsetof(MemoryConfig, TrainingEnable) == 0x3C);
static_assert(offsetof(MemoryConfig, Flags) == 0x40);
static_assert(offsetof(MemoryConfig, Flags2) == 0x44);
static_assert(offsetof(MemoryConfig, BaseClockHz) == 0x48);
static_assert(offsetof(MemoryConfig, MaxDataRate) == 0x4C);
static_assert(offsetof(MemoryConfig, ReferenceClock) == 0x4E);
static_assert(offsetof(MemoryConfig, UserRatio) == 0x4F);
static_assert(offsetof(MemoryConfig, ReservedRangesEnable) == 0x50);
static_assert(offsetof(MemoryConfig, ChannelHashLowBit) == 0x53);
static_assert(offsetof(MemoryConfig, ChannelHashMask) == 0x54);
static_assert(offsetof(MemoryConfig, SlotDisable) == 0x56);
static_assert(offsetof(MemoryConfig, PowerLimit1WindowHigh) == 0x58);
static_assert(offsetof(MemoryConfig, PowerLimit1) == 0x5C);
static_assert(offsetof(MemoryConfig, PowerLimit0) == 0x5E);
static_assert(offsetof(MemoryConfig, ThermalThresholds) == 0x60);
static_assert(offsetof(MemoryConfig, ThermalBudget) == 0x68);
static_assert(offsetof(MemoryConfig, ThermalWords) == 0x6A);
static_assert(offsetof(MemoryConfig, DimmWeight5) == 0x70);
static_assert(offsetof(MemoryConfig, DimmWeight4) == 0x74);
static_assert(offsetof(MemoryConfig, DimmWeight3) == 0x78);
static_assert(offsetof(MemoryConfig, DimmWeight1) == 0x7C);
static_assert(offsetof(MemoryConfig, DimmWeight2) == 0x80);
static_assert(offsetof(MemoryConfig, CommandIdleValue) == 0x84);
static_assert(offsetof(MemoryConfig, ChannelPowerBudget) == 0x87);
static_assert(offsetof(MemoryConfig, ChannelPowerBudgetLpddr3) == 0x88);
static_assert(offsetof(MemoryConfig, PowerWeightScale) == 0x89);
static_assert(offsetof(MemoryConfig, ChannelWeight1) == 0x8A);
static_assert(offsetof(MemoryConfig, ChannelWeight0) == 0x8B);
static_assert(offsetof(MemoryConfig, PowerDownMode) == 0x8C);
static_assert(offsetof(MemoryConfig, Lpddr3CommandLineMap) == 0x8E);
static_assert(offsetof(MemoryConfig, AddressRangeCount) == 0x8F);
static_assert(offsetof(MemoryConfig, AddressRanges) == 0x90);
static_assert(offsetof(MemoryConfig, PciIndexPort) == 0xB0);
static_assert(offsetof(MemoryConfig, PciDataPort) == 0xB2);
static_assert(offsetof(MemoryConfig, Lpddr3CommandDriveBits) == 0xB4);
static_assert(offsetof(MemoryConfig, Ddr4Only) == 0xB5);
static_assert(offsetof(MemoryConfig, FirstPassDataRate) == 0xB6);
static_assert(offsetof(MemoryConfig, DramPowerFactor) == 0xBE);
static_assert(offsetof(MemoryConfig, SendPowerMailbox) == 0xC2);
static_assert(offsetof(MemoryConfig, RefreshWorkaround) == 0xC3);
static_assert(offsetof(MemoryConfig, VendorRefreshBits) == 0xC4);
static_assert(offsetof(MemoryConfig, PassSelection) == 0xC5);
static_assert(offsetof(MemoryConfig, ResetOnLowMemoryError) == 0xD2);
static_assert(offsetof(MemoryConfig, VendorWorkaroundMode) == 0xD3);
static_assert(offsetof(MemoryConfig, MailboxFields) == 0xD4);
static_assert(offsetof(MemoryConfig, VoltageSettleTime) == 0xD8);
static_assert(offsetof(MemoryConfig, CommandStretch1N) == 0xDC);
static_assert(offsetof(MemoryConfig, PowerDownOption) == 0xDD);
static_assert(offsetof(MemoryConfig, LegacySmram) == 0xDE);
static_assert(offsetof(MemoryConfig, TrainingEnable2) == 0xE0);

/// How many passes the task table makes.
enum class MrcPassSelection : UINT8 {
  OnePass    = 0, // one pass, numbered 1, that ignores the entries' pass bits
  PassZero   = 1, // pass 0 only
  PassOne    = 2, // pass 1 only
  BothPasses = 3, // pass 0, then pass 1
};

/// Bits of MemoryConfig::Flags.
struct MemoryConfigFlags {
  static constexpr Qz::Field EccWanted{1}, RemapAllowed{2}, ScramblerSeed{3}, HalfStepAllowed{4}, LevelEight{5},
      FastBootAllowed{6}, SwapClockCommandGroups{7}, DecoderBit8{8}, DecoderBit9{9}, RankControls{10},
      KeepPatternBit23{11}, SplitMode{12}, ChannelHash{13}, PowerControlBit4{14}, PowerControlBit1{15},
      PowerControlBit0{16}, PowerControlBit6{17}, PowerControlBit6Lpddr3{18}, ForceReservedRange{19},
      PolicyPowerWeights{20}, PowerLimit1Lock{21}, PowerLimit1Enable{22}, PowerLimit0Enable{23}, CommandIdleBit16{24},
      ChannelPowerBit24Lpddr3{25}, ChannelPowerBit24{26}, AutoSelfRefreshAllowed{27}, DoubleRefreshExtendedTemp{28},
      OneDimmPerChannel{30}, SingleRankOnly{31};
};

/// Bits of MemoryConfig::Flags2.
struct MemoryConfigFlags2 {
  static constexpr Qz::Field RefreshSetup{0}, Step21Select{2}, FailuresFatal{3}, PowerControlBit7Off{5},
      Lpddr3WriteLatencyDetect{6}, DropRankOne{9}, Ddr4PatternBit{10};
};

/// Bits of MemoryConfig::TrainingEnable: one per optional step of the task table, named after the step.
struct MrcTrainingEnable {
  static constexpr Qz::Field EarlyCommand{0}, ReceiverOffset{1}, EarlySweepCentering{2}, ReadMpr{3}, ReceiveEnable{4},
      WriteLeveling{5}, SweepWriteCentering{6}, SweepCentering{7}, CenterParam0{8}, CenterParam5WithVref{9},
      CenterParam1{10}, DimmOdt{11}, ParamByDramType{12}, Params3And0{13}, Param1{14}, Param4{15}, Param5{16},
      Params6And7{17}, CenterParam2{18}, CenterParam1WithLimits{19}, PerBitCentering{20}, TimingCentering2D{21},
      CommandVref{22}, CommandTiming{23}, Latency{24}, Turnarounds{25}, MarginCheck{26}, MemoryClear{28},
      CenterParam11{29}, RetrainCheck{30}, Params18And19{31};
};

/// Bits of MemoryConfig::TrainingEnable2.
struct MrcTrainingEnable2 {
  static constexpr Qz::Field CompCodesA{0}, CompCodesB{1}, ShiftClockCommand{2}, Params3And0Tweak{3};
};
