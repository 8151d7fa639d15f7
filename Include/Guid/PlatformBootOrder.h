// The platform's boot-order records, QZ_UefiBootOrder (UEFI options) and QZ_LegacyBootOrder (legacy options),
// setup variables under SetupVariableGuid. The boot manager keeps them in step with BootOrder; the setup pages
// edit the order and the per-entry switches.
#pragma once

/// The most entries a record holds.
#define PLATFORM_BOOT_ORDER_ENTRIES 25

#pragma pack(1)

typedef struct {
  /// The number of entries in use, 0 to PLATFORM_BOOT_ORDER_ENTRIES.
  UINT16 Count;
  /// The boot order: Position[k] is the 1-based index of the entry booted k-th; the positions from Count on are 0.
  UINT8 Position[PLATFORM_BOOT_ORDER_ENTRIES];
  /// The Boot#### number of each entry.
  UINT16 OptionNumber[PLATFORM_BOOT_ORDER_ENTRIES];
  /// Nonzero: this kind of boot (UEFI or legacy) is enabled at all.
  UINT8 BootTypeEnabled;
  /// Not used by the boot manager; written back as read.
  UINT8 Unused;
  /// Nonzero: the entry may boot.
  UINT8 EntryEnabled[PLATFORM_BOOT_ORDER_ENTRIES];
} PlatformBootOrderRecord;

#pragma pack()

#if defined(__cplusplus)
static_assert(sizeof(PlatformBootOrderRecord) == 104);
static_assert(OFFSET_OF(PlatformBootOrderRecord, Position) == 2);
static_assert(OFFSET_OF(PlatformBootOrderRecord, OptionNumber) == 27);
static_assert(OFFSET_OF(PlatformBootOrderRecord, BootTypeEnabled) == 77);
static_assert(OFFSET_OF(PlatformBootOrderRecord, Unused) == 78);
static_assert(OFFSET_OF(PlatformBootOrderRecord, EntryEnabled) == 79);
#endif
