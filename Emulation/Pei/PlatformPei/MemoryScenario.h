// What a board can ask of the platform around memory initialisation, beyond the policy: damage to the training
// data its store hands back, another boot mode, a capsule to coalesce, a second boot-mode signal; and what the
// platform reports of it in the debug log (the data it hands back, the capsule calls, the memory code's exports).
#pragma once

#include "Cpp/Edk2Pei.h"
#include "Emulation/Pei/Scenario.h"

/// The platform's test block (PlatformTestConfig in the board files): one UINT32 of flags after the header.
struct PlatformTestFlags {
  static constexpr UINT32 FlipSavedByte   = 1u << 0; ///< one byte of the saved data is flipped
  static constexpr UINT32 WrongSavedSize  = 1u << 1; ///< the saved data's size word is one less
  static constexpr UINT32 ChangePolicy    = 1u << 2; ///< a memory-policy byte differs from the previous boot's
  static constexpr UINT32 DefaultSettings = 1u << 3; ///< boot mode 4 while saved data is there
  static constexpr UINT32 FlashUpdate     = 1u << 4; ///< boot mode 0x12, with a capsule
  static constexpr UINT32 SecondBootMode  = 1u << 5; ///< the boot-mode signal is installed twice
  static constexpr UINT32 OtherDimm       = 1u << 6; ///< once saved data is there, slot 0.0 holds another module
};

UINT32 PlatformTestFlagsOf(const QzPei::ScenarioRecord &Scenario);

/// The SPD image of a slot as the platform read it: on a board that swaps the DIMM of slot 0.0 after the first boot,
/// the module's serial number differs from then on.
VOID SwapModuleIdentity(UINT8 Address, UINT8 *Image);

/// The saved training data as the store hands it back, after the damage the board asks for; its first bytes and
/// its CRC go to the debug log. Count is what the store holds.
VOID PrepareSavedData(UINT32 Flags, UINT8 *Data, UINT32 Count);

/// The memory-policy change of ChangePolicy, made only on boots that hand back saved data.
VOID ChangeMemoryPolicy(UINT32 Flags, bool SavedData, UINT8 *MemoryConfigBlock, UINT16 Length);

/// The boot mode of this boot, and the capsule PPI when the board asks for a flash update.
EFI_BOOT_MODE PlatformBootMode(UINT32 Flags, bool SavedData, EFI_BOOT_MODE Mode);
VOID          InstallCapsule(UINT32 Flags);

/// The status codes of every module go to the debug log.
VOID InstallStatusCodeLog();

/// At the hand-off: which of the memory code's nine exports are set and one call into them, and a CRC of the first
/// 4 KB of memory; then 0xC3 goes to bytes 0x100..0x1FF, as a later phase would leave something there.
VOID ReportMemoryState();
