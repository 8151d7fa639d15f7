// The platform's language switch: the index of the current platform language in the start-up menu's language
// list, and setting the platform language by such an index.
#pragma once

#define LANGUAGE_SELECT_PROTOCOL_GUID                                                                                  \
  {                                                                                                                    \
    0x009CEE77, 0x47F5, 0x17E7, {                                                                                      \
      0x56, 0x7D, 0x5D, 0xB9, 0xAB, 0x02, 0xF7, 0x1C                                                                   \
    }                                                                                                                  \
  }

typedef EFI_STATUS(EFIAPI *LANGUAGE_SELECT_GET)(OUT UINT8 *CurrentIndex);
typedef EFI_STATUS(EFIAPI *LANGUAGE_SELECT_SET)(IN UINT8 Index, IN BOOLEAN Persistent);

/// Called without an interface pointer.
typedef struct {
  LANGUAGE_SELECT_GET GetCurrentLanguage;
  LANGUAGE_SELECT_SET SetLanguage;
} LANGUAGE_SELECT_PROTOCOL;

extern EFI_GUID gLanguageSelectProtocolGuid;
