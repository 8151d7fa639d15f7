// The texts of the setup browser's own boxes, provided by the platform: a data record, not a function table. It
// names the package list that holds the strings and the string ids the browser fetches, in the platform language.
#pragma once

#define BROWSER_STRINGS_PROTOCOL_GUID                                                                                  \
  {                                                                                                                    \
    0xC99E2939, 0xAC59, 0x4D05, {                                                                                      \
      0xB8, 0x8F, 0xA5, 0x22, 0x5A, 0x53, 0xB7, 0x0A                                                                   \
    }                                                                                                                  \
  }

#pragma pack(push, 1)

/// Every field the browser does not use is 0.
typedef struct {
  EFI_HII_HANDLE PackageList;   ///< the strings' package list; NULL: every text is missing
  EFI_STRING_ID  SaveOption;    ///< the option that answers 1 (save)
  EFI_STRING_ID  DiscardOption; ///< the option that answers 0 (discard)
  EFI_STRING_ID  CancelOption;  ///< the option that answers all ones (stay)
  EFI_STRING_ID  SaveTitle;     ///< title of the save box, first line of the exit box
  EFI_STRING_ID  ExitTitle;     ///< title of the exit box
  UINT8          Reserved1[4];
  EFI_STRING_ID  HelpButton; ///< caption of the screen's help button
  UINT8          Reserved2[14];
  EFI_STRING_ID  NumberEditorHelp;     ///< key help of the number editor
  EFI_STRING_ID  OrderBrowsingHelp;    ///< help of the ordered-list dialog while browsing
  EFI_STRING_ID  OrderTextHelp;        ///< help of the text-mode ordered-list editor
  EFI_STRING_ID  OrderBrowsingHelpAlt; ///< the alternative help while browsing
  EFI_STRING_ID  OrderMovingHelp;      ///< help of the ordered-list dialog while an entry moves
  EFI_STRING_ID  OrderMovingHelpAlt;   ///< the alternative help while moving
  EFI_STRING_ID  HelpClose;            ///< caption of the help bubble's close button
  EFI_STRING_ID  GeneralHelp;          ///< the general help shown by F1
  UINT8          Reserved3[6];
  EFI_STRING_ID  DateTimeHelp1; ///< the two help lines of the date and time editor
  EFI_STRING_ID  DateTimeHelp2;
} BROWSER_STRINGS_PROTOCOL;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(BROWSER_STRINGS_PROTOCOL) == 64);
static_assert(__builtin_offsetof(BROWSER_STRINGS_PROTOCOL, SaveOption) == 8 &&
              __builtin_offsetof(BROWSER_STRINGS_PROTOCOL, ExitTitle) == 16 &&
              __builtin_offsetof(BROWSER_STRINGS_PROTOCOL, HelpButton) == 22 &&
              __builtin_offsetof(BROWSER_STRINGS_PROTOCOL, NumberEditorHelp) == 38 &&
              __builtin_offsetof(BROWSER_STRINGS_PROTOCOL, OrderMovingHelp) == 46 &&
              __builtin_offsetof(BROWSER_STRINGS_PROTOCOL, HelpClose) == 50 &&
              __builtin_offsetof(BROWSER_STRINGS_PROTOCOL, GeneralHelp) == 52 &&
              __builtin_offsetof(BROWSER_STRINGS_PROTOCOL, DateTimeHelp1) == 60 &&
              __builtin_offsetof(BROWSER_STRINGS_PROTOCOL, DateTimeHelp2) == 62);
#endif

extern EFI_GUID gBrowserStringsProtocolGuid;
