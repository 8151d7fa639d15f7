// The processor's config blocks of the pre-memory silicon policy: its straps and features, and the overclocking
// settings of the cores and of the system agent. Offsets count from the start of the block, header included.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gCpuPreMemConfigGuid;
extern EFI_GUID gCpuOverclockingPreMemConfigGuid;
extern EFI_GUID gSaOverclockingPreMemConfigGuid;
}

#pragma pack(push, 1)

struct CpuPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Options;
  UINT8             FlexRatio;
  UINT8             Reserved[3];

  static constexpr Qz::Field HyperThreading{0}, FlexRatioOverride{1}, StrapBit12Request{3, 2}, ActiveCores{6, 4},
      CpuConfigBits{8, 7}, StrapBit13{9}, StrapBit5{10}, VmxExpected{11}, SendMailboxCommand36{12},
      SendMailboxCommand24{13};
};
static_assert(offsetof(CpuPreMemConfig, Options) == 28);
static_assert(offsetof(CpuPreMemConfig, FlexRatio) == 32);
static_assert(sizeof(CpuPreMemConfig) == 36);

struct CpuOverclockingPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Options;
  UINT8             CoreMaxRatio;
  UINT8             Reserved0;
  UINT16            CoreVoltageTarget;         ///< mV, used in voltage mode 1.
  UINT16            CoreVoltageAdaptiveTarget; ///< mV, used in voltage mode 0.
  INT16             CoreVoltageOffset;         ///< mV.
  UINT8             RingMinRatio;              ///< MSR 0x620 bits 6:0; 0 keeps the current value.
  UINT8             RingMaxRatio;              ///< MSR 0x620 bits 14:8; 0 keeps the current value.
  UINT8             Reserved1[2];
  UINT32            PcodeSettings; ///< Settings for pcode parameters 1, 2, 4 and 6, six bits each.

  static constexpr Qz::Field Enabled{0}, CoreVoltageMode{2}, PcodeParameter0{8, 3}, OcFieldLow{13, 9},
      Command15Bit2{14}, OcFieldHigh{19, 15}, RingDownBinDisable{20};
  static constexpr Qz::Field PcodeParameter1{5, 0}, PcodeParameter2{11, 6}, PcodeParameter4{17, 12},
      PcodeParameter6{23, 18};
};
static_assert(offsetof(CpuOverclockingPreMemConfig, Options) == 28);
static_assert(offsetof(CpuOverclockingPreMemConfig, CoreMaxRatio) == 32);
static_assert(offsetof(CpuOverclockingPreMemConfig, CoreVoltageTarget) == 34);
static_assert(offsetof(CpuOverclockingPreMemConfig, CoreVoltageAdaptiveTarget) == 36);
static_assert(offsetof(CpuOverclockingPreMemConfig, CoreVoltageOffset) == 38);
static_assert(offsetof(CpuOverclockingPreMemConfig, RingMinRatio) == 40);
static_assert(offsetof(CpuOverclockingPreMemConfig, RingMaxRatio) == 41);
static_assert(offsetof(CpuOverclockingPreMemConfig, PcodeSettings) == 44);
static_assert(sizeof(CpuOverclockingPreMemConfig) == 48);

struct SaOverclockingPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Options;
  UINT8             SaRatio; ///< Domain 1.
  UINT8             Reserved0;
  INT16             SaVoltageOffset;     ///< Domain 1, mV.
  UINT16            SaVoltageTarget;     ///< Domain 1, mV, mode 1.
  UINT16            SaAdaptiveTarget;    ///< Domain 1, mV, mode 0.
  INT16             IoVoltageOffset;     ///< Domain 3, mV.
  UINT16            IoVoltageTarget;     ///< Domain 3, mV, mode 1.
  UINT16            IoAdaptiveTarget;    ///< Domain 3, mV, mode 0.
  INT16             AnalogVoltageOffset; ///< Domain 4, mV.
  UINT8             Reserved1;
  UINT8             IoRatio; ///< Domain 3.
  UINT8             Reserved2[2];

  static constexpr Qz::Field Enabled{0}, SaVoltageMode{1}, IoVoltageMode{2}, PcodeCommandA{3};
};
static_assert(offsetof(SaOverclockingPreMemConfig, Options) == 28);
static_assert(offsetof(SaOverclockingPreMemConfig, SaRatio) == 32);
static_assert(offsetof(SaOverclockingPreMemConfig, SaVoltageOffset) == 34);
static_assert(offsetof(SaOverclockingPreMemConfig, SaVoltageTarget) == 36);
static_assert(offsetof(SaOverclockingPreMemConfig, SaAdaptiveTarget) == 38);
static_assert(offsetof(SaOverclockingPreMemConfig, IoVoltageOffset) == 40);
static_assert(offsetof(SaOverclockingPreMemConfig, IoVoltageTarget) == 42);
static_assert(offsetof(SaOverclockingPreMemConfig, IoAdaptiveTarget) == 44);
static_assert(offsetof(SaOverclockingPreMemConfig, AnalogVoltageOffset) == 46);
static_assert(offsetof(SaOverclockingPreMemConfig, IoRatio) == 49);
static_assert(sizeof(SaOverclockingPreMemConfig) == 52);

#pragma pack(pop)
