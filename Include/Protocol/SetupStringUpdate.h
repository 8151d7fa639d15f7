// The platform's setter of the setup pages' run-time strings: it puts a text under a logical line index into every
// language of the string that the index names. The text is the caller's; the service copies it.
#pragma once

#define SETUP_STRING_UPDATE_PROTOCOL_GUID                                                                              \
  {                                                                                                                    \
    0x4C55150B, 0x5245, 0x4F24, {                                                                                      \
      0xAE, 0x9E, 0x9C, 0xEA, 0x02, 0x55, 0xF9, 0x86                                                                   \
    }                                                                                                                  \
  }

typedef EFI_STATUS(EFIAPI *SETUP_STRING_UPDATE_SET)(IN UINT32 LogicalIndex, IN CHAR16 *Text);

typedef struct {
  SETUP_STRING_UPDATE_SET SetString;
} SETUP_STRING_UPDATE_PROTOCOL;

extern EFI_GUID gSetupStringUpdateProtocolGuid;
