// Produced by the setup configuration driver: the HII handles of its four form sets, and where the run-time
// system-information strings live (by logical index).
#pragma once

#define SETUP_FORMSET_HANDLE_PROTOCOL_GUID                                                                             \
  {                                                                                                                    \
    0x456D3AC5, 0xCAF0, 0x4E4A, {                                                                                      \
      0xA0, 0x6C, 0x9E, 0xBE, 0x60, 0xD3, 0xC5, 0xF1                                                                   \
    }                                                                                                                  \
  }
#define SETUP_STRING_TOKEN_PROTOCOL_GUID                                                                               \
  {                                                                                                                    \
    0xBD5C43F3, 0x7BEB, 0x4764, {                                                                                      \
      0x85, 0x5C, 0x22, 0xA1, 0xD7, 0x93, 0xAD, 0xEC                                                                   \
    }                                                                                                                  \
  }

/// The HII handle of a setup form set, NULL for any other GUID.
typedef EFI_HII_HANDLE(EFIAPI *SETUP_GET_FORMSET_HII_HANDLE)(IN CONST EFI_GUID *FormSetGuid);

typedef struct {
  SETUP_GET_FORMSET_HII_HANDLE GetFormSetHiiHandle;
} SETUP_FORMSET_HANDLE_PROTOCOL;

/// The package list and string id of a logical system-information line. EFI_INVALID_PARAMETER for a missing
/// output or an index above the table, EFI_NOT_FOUND for an index without a string or a form set not registered.
typedef EFI_STATUS(EFIAPI *SETUP_GET_STRING_TOKEN)(IN UINT32 LogicalIndex, OUT EFI_HII_HANDLE *HiiHandle,
                                                   OUT EFI_STRING_ID *StringId);

typedef struct {
  SETUP_GET_STRING_TOKEN GetSetupStringToken;
} SETUP_STRING_TOKEN_PROTOCOL;

extern EFI_GUID gSetupFormSetHandleProtocolGuid;
extern EFI_GUID gSetupStringTokenProtocolGuid;
