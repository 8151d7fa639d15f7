// The DMI and PCI Express graphics config block of the pre-memory silicon policy. Offsets count from the start of
// the block, header included.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gDmiPegPreMemConfigGuid;
}

#pragma pack(push, 1)
struct DmiPegPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            DmiOptions;             ///< DMI switches, and per graphics port its enable and speed settings.
  UINT32            PegOptions;             ///< Per graphics port: width limit, idle lanes, equalisation.
  UINT32            PegOptions2;            ///< Preset search and lane selection switches.
  UINT8             DmiDownstreamPreset[4]; ///< Per DMI lane: the system agent's transmitter preset.
  UINT8             DmiUpstreamPreset[4];   ///< Per DMI lane: the PCH's transmitter preset (also its coefficients).
  UINT8             DmiUpstreamHint[4];     ///< Per DMI lane: the PCH's receiver preset hint.
  UINT8             DmiBundlePreset[2];     ///< Per DMI bundle: the PHY's preset.
  UINT8             PegRootPortPreset[16];  ///< Per graphics lane number: the root port's transmitter preset.
  UINT8             PegEndpointPreset[16];  ///< Per lane number: the endpoint's transmitter preset.
  UINT8             PegEndpointHint[16];    ///< Per lane number: the endpoint's receiver preset hint.
  UINT8             PegBundlePreset[8];     ///< Per graphics bundle: the PHY's preset.
  UINT16            SearchDwellUs;          ///< First margining pass: time per step.
  UINT32            SavedPegData;           ///< 32-bit address of what the previous boot kept of the search, or 0.
  UINT16            SearchThreshold;        ///< First margining pass: errors that end a lane's search.
  UINT16            SearchDwell2Us;         ///< Second pass: time per step.
  UINT16            SearchThreshold2;       ///< Second pass: error threshold.
  UINT8             Reserved122[3];
  UINT8             DmiLinkControl2Bit6; ///< Value of bit 6 of the DMI link control 2 register.
  UINT8             Reserved126[2];
  UINT32            SlotResetGpio; ///< GPIO pad that resets the graphics slot.
  UINT32            Reserved132;
  UINT32            SlotResetLevel; ///< Bit 0: the asserted level of that pad.
  UINT8             SlotResetRetry; ///< Not 0: links that come up degraded are retried through that pad.
  UINT8             Reserved141[3];

  // DmiOptions
  static constexpr Qz::Field Vc1Enabled{0}, VcmEnabled{1};
  /// The highest DMI link speed; 0 sets no limit.
  static constexpr Qz::Field MaxLinkSpeed{3, 2};
  static constexpr Qz::Field DmiEqualisationChoice{5, 4}, DmiEqualisationMethod{8, 6}, DmiProgramPresets{9};
  /// Per graphics port p: enable setting (0 disabled, 1 enabled, 2 and 3 automatic) and highest speed (0 hardware).
  static constexpr Qz::Field PortEnable(UINT8 Port) {
    return Qz::Field{static_cast<UINT8>(11 + 2 * Port), static_cast<UINT8>(10 + 2 * Port)};
  }
  static constexpr Qz::Field PortSpeed(UINT8 Port) {
    return Qz::Field{static_cast<UINT8>(17 + 2 * Port), static_cast<UINT8>(16 + 2 * Port)};
  }

  // PegOptions
  static constexpr Qz::Field PortWidthLimit(UINT8 Port) {
    return Qz::Field{static_cast<UINT8>(2 + 3 * Port), static_cast<UINT8>(3 * Port)};
  }
  static constexpr Qz::Field PortIdleLanePowerDown(UINT8 Port) { return Qz::Field{static_cast<UINT8>(9 + Port)}; }
  static constexpr Qz::Field PortEqSetting(UINT8 Port) {
    return Qz::Field{static_cast<UINT8>(13 + 2 * Port), static_cast<UINT8>(12 + 2 * Port)};
  }
  static constexpr Qz::Field PortEqMode(UINT8 Port) {
    return Qz::Field{static_cast<UINT8>(20 + 3 * Port), static_cast<UINT8>(18 + 3 * Port)};
  }
  static constexpr Qz::Field LoadLanePresets{27}, SearchForced{28}, SearchCandidates{31, 29};

  // PegOptions2
  static constexpr Qz::Field SecondPass{1, 0}, SelectLane{3}, SelectedLane{7, 4}, SelectLaneSetup{12}, ClearHsioBit{13},
      EqOption{14};
};
#pragma pack(pop)
static_assert(offsetof(DmiPegPreMemConfig, DmiOptions) == 28);
static_assert(offsetof(DmiPegPreMemConfig, PegOptions) == 32);
static_assert(offsetof(DmiPegPreMemConfig, PegOptions2) == 36);
static_assert(offsetof(DmiPegPreMemConfig, DmiDownstreamPreset) == 0x28);
static_assert(offsetof(DmiPegPreMemConfig, DmiUpstreamPreset) == 0x2C);
static_assert(offsetof(DmiPegPreMemConfig, DmiUpstreamHint) == 0x30);
static_assert(offsetof(DmiPegPreMemConfig, DmiBundlePreset) == 0x34);
static_assert(offsetof(DmiPegPreMemConfig, PegRootPortPreset) == 54);
static_assert(offsetof(DmiPegPreMemConfig, PegEndpointPreset) == 70);
static_assert(offsetof(DmiPegPreMemConfig, PegEndpointHint) == 86);
static_assert(offsetof(DmiPegPreMemConfig, PegBundlePreset) == 102);
static_assert(offsetof(DmiPegPreMemConfig, SearchDwellUs) == 110);
static_assert(offsetof(DmiPegPreMemConfig, SavedPegData) == 112);
static_assert(offsetof(DmiPegPreMemConfig, SearchThreshold) == 116);
static_assert(offsetof(DmiPegPreMemConfig, SearchDwell2Us) == 118);
static_assert(offsetof(DmiPegPreMemConfig, SearchThreshold2) == 120);
static_assert(offsetof(DmiPegPreMemConfig, DmiLinkControl2Bit6) == 125);
static_assert(offsetof(DmiPegPreMemConfig, SlotResetGpio) == 128);
static_assert(offsetof(DmiPegPreMemConfig, SlotResetLevel) == 136);
static_assert(offsetof(DmiPegPreMemConfig, SlotResetRetry) == 140);
static_assert(sizeof(DmiPegPreMemConfig) == 144);
