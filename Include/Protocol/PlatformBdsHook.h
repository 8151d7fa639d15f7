// The platform boot manager's hook record: device paths and lists it connects, and the functions it calls at each
// stage of the boot. The boot manager owns the layout; the boot driver fills it in, the boot-option refresh reads
// the list of descriptions that the boot manager keeps out of it.
#pragma once

#define PLATFORM_BDS_HOOK_PROTOCOL_GUID                                                                                \
  {                                                                                                                    \
    0x1B1872A5, 0x8765, 0x4AFA, {                                                                                      \
      0xAD, 0xCB, 0x8C, 0x9E, 0x64, 0x8A, 0x2A, 0x12                                                                   \
    }                                                                                                                  \
  }

/// Descriptions of boot options that the refresh leaves alone.
typedef struct {
  CHAR16 **Names;
  UINTN    Count;
} PlatformBdsExcludedDescriptions;

#pragma pack(1)

/// The hook functions are stored as plain pointers; their signatures are the boot driver's.
typedef struct {
  UINT8                            UsbKeyboardPath[15];
  UINT8                            Ps2KeyboardPath[34];
  UINT8                            PanelDisplayPath[30];
  UINT8                            Reserved4F;
  VOID                            *ConsoleConnectList;
  VOID                            *StorageControllerList;
  VOID                            *SataControllerPath;
  VOID                            *LanControllerPath;
  UINT8                            SerialTerminalPath[73];
  UINT8                            ReservedB9[7];
  VOID                            *AfterConsoleHook;
  VOID                            *ConsoleHook;
  VOID                            *EmptyHook;
  VOID                            *BootHook;
  EFI_GUID                         DataGuid;
  VOID                            *RegisterHotKeysHook;
  VOID                            *ConsoleModeHook;
  UINT8                            ConsoleModeHookKind;
  UINT8                            Reserved101[7];
  VOID                            *LegacyRomHook;
  UINT8                            LegacyRomHookKind;
  UINT8                            Reserved111[7];
  VOID                            *OptionRomPolicyHook;
  UINT8                            OptionRomPolicyHookKind;
  UINT8                            Reserved121[7];
  VOID                            *PowerOnMenuQueryHook;
  VOID                            *MeWarningHook;
  UINT8                            Reserved138[0x30];
  PlatformBdsExcludedDescriptions *ExcludedDescriptions;
} PlatformBdsHookRecord;

#pragma pack()

#if defined(__cplusplus) && defined(MDE_CPU_X64)
static_assert(sizeof(PlatformBdsHookRecord) == 0x170);
static_assert(OFFSET_OF(PlatformBdsHookRecord, ConsoleConnectList) == 0x50);
static_assert(OFFSET_OF(PlatformBdsHookRecord, SerialTerminalPath) == 0x70);
static_assert(OFFSET_OF(PlatformBdsHookRecord, AfterConsoleHook) == 0xC0);
static_assert(OFFSET_OF(PlatformBdsHookRecord, DataGuid) == 0xE0);
static_assert(OFFSET_OF(PlatformBdsHookRecord, ConsoleModeHookKind) == 0x100);
static_assert(OFFSET_OF(PlatformBdsHookRecord, LegacyRomHook) == 0x108);
static_assert(OFFSET_OF(PlatformBdsHookRecord, OptionRomPolicyHook) == 0x118);
static_assert(OFFSET_OF(PlatformBdsHookRecord, PowerOnMenuQueryHook) == 0x128);
static_assert(OFFSET_OF(PlatformBdsHookRecord, MeWarningHook) == 0x130);
static_assert(OFFSET_OF(PlatformBdsHookRecord, ExcludedDescriptions) == 0x168);
#endif

extern EFI_GUID gPlatformBdsHookProtocolGuid;
