// The platform's access check before protected start-up actions: each member asks for the password it stands for
// and answers EFI_SUCCESS when access is granted.
#pragma once

#define PASSWORD_CHECK_PROTOCOL_GUID                                                                                   \
  {                                                                                                                    \
    0xA930F125, 0xC24E, 0x4E80, {                                                                                      \
      0xAB, 0x2A, 0x10, 0x9C, 0x7F, 0x9C, 0x19, 0x53                                                                   \
    }                                                                                                                  \
  }

typedef EFI_STATUS(EFIAPI *PASSWORD_CHECK)(VOID);

/// Called without an interface pointer.
typedef struct {
  PASSWORD_CHECK CheckAccess; ///< any password that opens the machine
  VOID          *Reserved[4];
  PASSWORD_CHECK CheckAdministrator;
} PASSWORD_CHECK_PROTOCOL;

extern EFI_GUID gPasswordCheckProtocolGuid;
