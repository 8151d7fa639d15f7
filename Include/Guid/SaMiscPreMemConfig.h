// The system agent's general config block of the pre-memory silicon policy: its base addresses, the sizes that the
// memory map needs and the switches of the system-agent set-up. Offsets count from the start of the block.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gSaMiscPreMemConfigGuid;
}

#pragma pack(push, 1)
struct SaMiscPreMemConfig {
  ConfigBlockHeader Header;
  UINT8             SpdAddresses[4];   ///< Per channel and slot; 0 takes the SPD image the platform supplies.
  Qz::Ptr32<UINT8>  SavedTrainingData; ///< What the previous boot saved, handed back by the platform, or 0.
  UINT32            MchBar;            ///< Memory-controller register window.
  UINT32            DmiBar;            ///< DMI link register window.
  UINT32            EpBar;             ///< Egress-port register window.
  UINT32            MemoryWord30;      ///< Copied into the memory code's record.
  UINT32            GdxcBar;           ///< Base programmed at MCHBAR + 0x5420.
  UINT32            TsegSize;          ///< Bytes.
  UINT32            EdramBar;          ///< Base programmed at MCHBAR + 0x5408 on processors with embedded DRAM.
  UINT32            IedSize;           ///< Bytes; also handed on in SaMiscHob.
  UINT8             MemoryOption44;    ///< Copied into the memory code's record.
  UINT8             SaDataOption;      ///< Copied into SaDataHob, zero-extended.
  UINT16            IgdSubsystemId;    ///< ORed into the graphics device's subsystem identifier when not 0.
  UINT16            SaDataWord98;      ///< Copied into SaDataHob.
  UINT16            SaDataWord100;     ///< Copied into SaDataHob.
  UINT32            Options;           ///< Fields below.
  UINT8             MemoryOption50;    ///< Read by the memory code (not 0 sets an option there).
  UINT8             Reserved51[3];
  UINT16            MmioSizeMb;           ///< Low MMIO size; 0 lets the system agent decide and store it here.
  UINT16            MmioSizeAdjustmentMb; ///< Added (16-bit) to a decided MMIO size.
  UINT64            S3MemoryBase;         ///< Permanent memory on S3 resume.
  UINT8             Reserved60[8];
  UINT32            S3MemoryLength;
  UINT32            OptionRomWindowBase; ///< Temporary window for reading option ROMs during the display scan.
  UINT32            OptionRomWindowLimit;

  static constexpr Qz::Field SkipDisplayScan{0}, MemoryOption{1}, TxtBeforeMemory{2}, TestOptionRoms{3};
};
#pragma pack(pop)
static_assert(offsetof(SaMiscPreMemConfig, SpdAddresses) == 0x1C);
static_assert(offsetof(SaMiscPreMemConfig, SavedTrainingData) == 0x20);
static_assert(offsetof(SaMiscPreMemConfig, MchBar) == 0x24);
static_assert(offsetof(SaMiscPreMemConfig, DmiBar) == 0x28);
static_assert(offsetof(SaMiscPreMemConfig, EpBar) == 0x2C);
static_assert(offsetof(SaMiscPreMemConfig, MemoryWord30) == 0x30);
static_assert(offsetof(SaMiscPreMemConfig, GdxcBar) == 0x34);
static_assert(offsetof(SaMiscPreMemConfig, TsegSize) == 0x38);
static_assert(offsetof(SaMiscPreMemConfig, EdramBar) == 0x3C);
static_assert(offsetof(SaMiscPreMemConfig, IedSize) == 0x40);
static_assert(offsetof(SaMiscPreMemConfig, MemoryOption44) == 0x44);
static_assert(offsetof(SaMiscPreMemConfig, SaDataOption) == 0x45);
static_assert(offsetof(SaMiscPreMemConfig, IgdSubsystemId) == 0x46);
static_assert(offsetof(SaMiscPreMemConfig, SaDataWord98) == 0x48);
static_assert(offsetof(SaMiscPreMemConfig, SaDataWord100) == 0x4A);
static_assert(offsetof(SaMiscPreMemConfig, Options) == 0x4C);
static_assert(offsetof(SaMiscPreMemConfig, MemoryOption50) == 0x50);
static_assert(offsetof(SaMiscPreMemConfig, MmioSizeMb) == 0x54);
static_assert(offsetof(SaMiscPreMemConfig, MmioSizeAdjustmentMb) == 0x56);
static_assert(offsetof(SaMiscPreMemConfig, S3MemoryBase) == 0x58);
static_assert(offsetof(SaMiscPreMemConfig, S3MemoryLength) == 0x68);
static_assert(offsetof(SaMiscPreMemConfig, OptionRomWindowBase) == 0x6C);
static_assert(offsetof(SaMiscPreMemConfig, OptionRomWindowLimit) == 0x70);
