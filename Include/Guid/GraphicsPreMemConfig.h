// The integrated graphics config block of the pre-memory silicon policy. The system agent writes the memory-size
// fields back when it disables the device, so that memory initialisation reserves nothing for it.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gGraphicsPreMemConfigGuid;
}

#pragma pack(push, 1)
struct GraphicsPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Options;     ///< Fields below.
  UINT32            GttMmioBar;  ///< Temporary register BAR (bits 31:24 used); 0 skips the graphics set-up.
  UINT16            GttSizeCode; ///< Graphics control bits 7:6 when not 0.
  UINT16            Reserved;
  UINT32            ApertureBar; ///< Temporary aperture BAR.

  /// Primary display: 0 automatic (integrated first), otherwise a fixed choice.
  static constexpr Qz::Field PrimaryDisplay{2, 0};
  /// 0 disabled, 1 enabled, 2 and 3 enabled unless an external display is primary.
  static constexpr Qz::Field IgdMode{4, 3};
  /// Stolen-memory size code (graphics control bits 15:8).
  static constexpr Qz::Field StolenSizeCode{12, 5};
  static constexpr Qz::Field PanelPowerFixup{13};
  /// Value for the device's register 0x62 bits 6:0.
  static constexpr Qz::Field Register62Value{20, 14};
};
#pragma pack(pop)
static_assert(offsetof(GraphicsPreMemConfig, Options) == 28);
static_assert(offsetof(GraphicsPreMemConfig, GttMmioBar) == 32);
static_assert(offsetof(GraphicsPreMemConfig, GttSizeCode) == 36);
static_assert(offsetof(GraphicsPreMemConfig, ApertureBar) == 40);
static_assert(sizeof(GraphicsPreMemConfig) == 44);
