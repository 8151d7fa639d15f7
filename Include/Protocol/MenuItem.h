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

extern EFI_GUID gCiraMenuItemProtocolGuid;
extern EFI_GUID gMebxMenuItemProtocolGuid;
