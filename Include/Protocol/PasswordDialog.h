// The platform's password prompt and its message box, and the notification that a setup password was set or
// removed. Members take no This.
#pragma once

#define PASSWORD_DIALOG_PROTOCOL_GUID                                                                                  \
  {                                                                                                                    \
    0x6CFCB09A, 0xA74D, 0x4CC2, {                                                                                      \
      0xB5, 0x80, 0x50, 0xE5, 0x68, 0x79, 0x88, 0xCF                                                                   \
    }                                                                                                                  \
  }
#define PASSWORD_CHANGED_PROTOCOL_GUID                                                                                 \
  {                                                                                                                    \
    0x5CEE1652, 0x7C4E, 0x4A1D, {                                                                                      \
      0x8A, 0x77, 0x8A, 0x77, 0xBF, 0x5F, 0x1D, 0x2E                                                                   \
    }                                                                                                                  \
  }

/// The longest password the prompt takes, in characters.
#define PASSWORD_MAX_LENGTH 32

/// Reads one password under the prompt lines. EFI_ABORTED when the user cancels. *Password is a pool string the
/// caller wipes and frees, or NULL when nothing was typed; *Length counts characters.
typedef EFI_STATUS(EFIAPI *PASSWORD_READ)(IN CONST CHAR16 *Title, IN UINTN PromptCount, IN CHAR16 **Prompts,
                                          IN BOOLEAN Masked, IN UINT16 MaxLength, OUT UINT16 *Length,
                                          OUT CHAR16 **Password);
typedef EFI_STATUS(EFIAPI *PASSWORD_SHOW_MESSAGE)(IN CONST CHAR16 *Title, IN UINT8 LineCount, IN CHAR16 **Lines,
                                                  IN UINT8 ButtonCount, IN CHAR16 **Buttons, IN UINTN Reserved1,
                                                  IN UINTN Reserved2);

typedef struct {
  PASSWORD_READ         ReadPassword;
  PASSWORD_SHOW_MESSAGE ShowPasswordMessage;
} PASSWORD_DIALOG_PROTOCOL;

typedef VOID(EFIAPI *PASSWORD_CHANGED_NOTIFY)(IN CONST CHAR16 *Name, IN BOOLEAN Set);
typedef EFI_STATUS(EFIAPI *PASSWORD_CHANGED_RESERVED)(VOID);

typedef struct {
  PASSWORD_CHANGED_RESERVED Reserved0;
  PASSWORD_CHANGED_NOTIFY   PasswordChanged;
} PASSWORD_CHANGED_PROTOCOL;

extern EFI_GUID gPasswordDialogProtocolGuid;
extern EFI_GUID gPasswordChangedProtocolGuid;
