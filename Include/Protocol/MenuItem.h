// An entry that another module adds to the start-up menu: its text and the function called when it is chosen.
// Each plug-in key has its own protocol GUID; the interface is the record.
#pragma once

#define CIRA_MENU_ITEM_PROTOCOL_GUID                                                                                   \
  {                                                                                                                    \
    0x86873C31, 0xF144, 0x411D, {                                                                                      \
      0xA0, 0x88, 0xF9, 0x24, 0xA5, 0xE7, 0x9E, 0xC8                                                                   \
    }                                                                                                                  \
  }
#define MEBX_MENU_ITEM_PROTOCOL_GUID                                                                                   \
  {                                                                                                                    \
    0x0A1697A9, 0xD934, 0x48A9, {                                                                                      \
      0x9C, 0x4D, 0xB5, 0xB4, 0xD6, 0xBF, 0x7E, 0x46                                                                   \
    }                                                                                                                  \
  }

/// Called with the menu key, the menu's exit flag and its language-changed flag.
typedef EFI_STATUS(EFIAPI *MENU_ITEM_HANDLER)(IN UINTN Key, IN OUT BOOLEAN *ExitMenu, IN OUT BOOLEAN *LanguageChanged);

typedef struct {
  EFI_STRING_ID     StringId;        ///< in the package list below
  EFI_GUID         *PackageListGuid; ///< the HII package list that holds the string
  MENU_ITEM_HANDLER Handler;
  UINT8             ExitMenu; ///< 1: the menu closes after the handler
} MENU_ITEM_PROTOCOL;

#if defined(__cplusplus) && defined(MDE_CPU_X64)
static_assert(sizeof(MENU_ITEM_PROTOCOL) == 32);
static_assert(OFFSET_OF(MENU_ITEM_PROTOCOL, PackageListGuid) == 8);
static_assert(OFFSET_OF(MENU_ITEM_PROTOCOL, Handler) == 16);
static_assert(OFFSET_OF(MENU_ITEM_PROTOCOL, ExitMenu) == 24);
#endif

/// The plug-in entries of the keys F5, F7 and F8, from other modules.
#define MENU_ITEM_F5_PROTOCOL_GUID                                                                                     \
  {                                                                                                                    \
    0x5A6C75CC, 0x8C60, 0x4DEA, {                                                                                      \
      0x98, 0xDD, 0x15, 0x47, 0x26, 0x70, 0x72, 0xC0                                                                   \
    }                                                                                                                  \
  }
#define MENU_ITEM_F7_PROTOCOL_GUID                                                                                     \
  {                                                                                                                    \
    0x6EE4C1E2, 0xB408, 0x453D, {                                                                                      \
      0x9A, 0xFF, 0x00, 0x2E, 0xA1, 0x2D, 0x94, 0x85                                                                   \
    }                                                                                                                  \
  }
#define MENU_ITEM_F8_PROTOCOL_GUID                                                                                     \
  {                                                                                                                    \
    0x4C1309BB, 0x6666, 0x4D23, {                                                                                      \
      0x86, 0x8C, 0x20, 0x50, 0xE5, 0x9D, 0xEC, 0xEF                                                                   \
    }                                                                                                                  \
  }
/// Installed with no interface and uninstalled again at once, just before the start-up menu starts the boot menu.
#define BOOT_MENU_ENTER_SIGNAL_PROTOCOL_GUID                                                                           \
  {                                                                                                                    \
    0xE54FA45C, 0x3FE8, 0x49C9, {                                                                                      \
      0x86, 0xC5, 0xA8, 0x6E, 0x68, 0x9B, 0xC4, 0x37                                                                   \
    }                                                                                                                  \
  }

extern EFI_GUID gCiraMenuItemProtocolGuid;
extern EFI_GUID gMebxMenuItemProtocolGuid;
extern EFI_GUID gMenuItemF5ProtocolGuid;
extern EFI_GUID gMenuItemF7ProtocolGuid;
extern EFI_GUID gMenuItemF8ProtocolGuid;
extern EFI_GUID gBootMenuEnterSignalProtocolGuid;
