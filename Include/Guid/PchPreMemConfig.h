// The PCH config blocks of the pre-memory silicon policy. Offsets count from the start of the block.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gPchGeneralPreMemConfigGuid;
extern EFI_GUID gPchWdtPreMemConfigGuid;
extern EFI_GUID gPchPreMemConfigCGuid;
extern EFI_GUID gPchPciePreMemConfigGuid;
extern EFI_GUID gPchDebugPreMemConfigGuid;
extern EFI_GUID gPchHpetPreMemConfigGuid;
extern EFI_GUID gPchHsioPreMemConfigGuid;
extern EFI_GUID gPchSataHsioPreMemConfigGuid;
extern EFI_GUID gPchPcieHsioPreMemConfigGuid;
extern EFI_GUID gPchPort80PreMemConfigGuid;
}

#pragma pack(push, 1)

struct PchGeneralPreMemConfig {
  ConfigBlockHeader Header;
  UINT16            AcpiBase;
  UINT16            Reserved;
  UINT32            Options;

  /// Copied into the DMI's LPC decode option bit.
  static constexpr Qz::Field DmiLpcOption{0};
};
static_assert(offsetof(PchGeneralPreMemConfig, AcpiBase) == 28);
static_assert(offsetof(PchGeneralPreMemConfig, Options) == 32);
static_assert(sizeof(PchGeneralPreMemConfig) == 36);

struct PchWdtPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Options;

  static constexpr Qz::Field DisableRunningWatchdog{0};
};
static_assert(offsetof(PchWdtPreMemConfig, Options) == 28);
static_assert(sizeof(PchWdtPreMemConfig) == 32);

/// Looked up with the other PCH blocks; nothing of it is read before memory.
struct PchPreMemConfigC {
  ConfigBlockHeader Header;
  UINT32            Reserved;
};
static_assert(sizeof(PchPreMemConfigC) == 32);

struct PchPciePreMemConfig {
  ConfigBlockHeader Header;
  UINT32            RootPortEnabledMask; ///< Bit n set: root port n stays enabled.
};
static_assert(offsetof(PchPciePreMemConfig, RootPortEnabledMask) == 28);
static_assert(sizeof(PchPciePreMemConfig) == 32);

struct PchDebugPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Options;

  static constexpr Qz::Field DebugInterfaceEnabled{0};
};
static_assert(offsetof(PchDebugPreMemConfig, Options) == 28);
static_assert(sizeof(PchDebugPreMemConfig) == 32);

struct PchHpetPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Control;
  UINT32            Base; ///< 0 means the default base.

  static constexpr Qz::Field Enable{0}, ProgramRequesterId{1}, Bus{15, 8}, Device{20, 16}, Function{23, 21};
};
static_assert(offsetof(PchHpetPreMemConfig, Control) == 28);
static_assert(offsetof(PchHpetPreMemConfig, Base) == 32);
static_assert(sizeof(PchHpetPreMemConfig) == 36);

struct PchHsioPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Options;

  static constexpr Qz::Field ChipsetInitVersionCheck{0};
};
static_assert(offsetof(PchHsioPreMemConfig, Options) == 28);
static_assert(sizeof(PchHsioPreMemConfig) == 32);

/// A lane-tuning field: an enable bit followed by a 6-bit value, at one of four positions of a policy dword.
struct HsioTuningField {
  UINT8 Position;

  constexpr bool   Enabled(UINT32 Word) const { return ((Word >> Position) & 1) != 0; }
  constexpr UINT32 Value(UINT32 Word) const { return (Word >> (Position + 1)) & 0x3F; }
};
inline constexpr HsioTuningField TuningField0{0}, TuningField1{7}, TuningField2{14}, TuningField3{21};

constexpr UINTN PchMaxSataPorts     = 8;
constexpr UINTN PchMaxPcieRootPorts = 24;

struct PchSataHsioPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Port[PchMaxSataPorts][3];
};
static_assert(offsetof(PchSataHsioPreMemConfig, Port) == 28);
static_assert(sizeof(PchSataHsioPreMemConfig) == 124);

struct PchPcieHsioPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Port[PchMaxPcieRootPorts][2];
  UINT8             E9EqualisationIndex; ///< 0xFF: leave the equalisation alone.
  UINT8             Reserved[3];
};
static_assert(offsetof(PchPcieHsioPreMemConfig, Port) == 28);
static_assert(offsetof(PchPcieHsioPreMemConfig, E9EqualisationIndex) == 220);
static_assert(sizeof(PchPcieHsioPreMemConfig) == 224);

struct PchPort80PreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Options;

  static constexpr Qz::Field KeepLpcDecode{0};
};
static_assert(offsetof(PchPort80PreMemConfig, Options) == 28);
static_assert(sizeof(PchPort80PreMemConfig) == 32);

#pragma pack(pop)
