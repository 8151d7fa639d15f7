// The setup driver's dialogs on top of the browser's dialog service, shared by the editors and the passwords.
#pragma once

#include <Cpp/Edk2Dxe.h>

#include <initializer_list>

extern "C" {
#include <Protocol/Dialog.h>
}

#pragma GCC visibility push(hidden)

/// The dialog service once found; EFI_NOT_FOUND while it is not installed.
extern DIALOG_PROTOCOL *gSetupDialog;
EFI_STATUS              GetDialogProtocol(OUT DIALOG_PROTOCOL **Dialog);

/// A setup string from the strings-only package list, in the platform language or else English; NULL when the
/// list or the string is missing. The caller frees it.
CHAR16 *GetSetupMessageString(IN EFI_STRING_ID Id);

/// The most lines a message list built with AddMessageLine holds.
constexpr UINTN MaxMessageLines = 10;
/// Lines[*Count] = the setup string Id, then *Count + 1.
EFI_STATUS AddMessageLine(IN OUT CHAR16 **Lines, IN OUT UINTN *Count, IN EFI_STRING_ID Id);
/// The box's one button: *Count must be 0 (EFI_OUT_OF_RESOURCES otherwise) and becomes 1.
EFI_STATUS AddMessageButton(IN OUT DialogOption **Options, IN OUT UINTN *Count, IN EFI_STRING_ID Id, IN UINT64 Value);

/// A message box of setup strings: the lines of Ids, then (when ButtonId is 0) the ids of its ButtonCount buttons.
EFI_STATUS ShowSetupMessageBoxEx(IN EFI_STRING_ID TitleId, IN EFI_STRING_ID ButtonId, IN UINTN ButtonCount,
                                 OUT UINT64 *Value, IN BOOLEAN ShowCountdown, IN UINT8 TimeoutSeconds,
                                 IN std::initializer_list<EFI_STRING_ID> Ids);
/// A message box with one button; no line ids is EFI_INVALID_PARAMETER.
EFI_STATUS ShowSetupMessageBox(IN EFI_STRING_ID TitleId, IN BOOLEAN ShowCountdown, IN UINT8 TimeoutSeconds,
                               IN EFI_STRING_ID ButtonId, IN std::initializer_list<EFI_STRING_ID> LineIds);

/// Shows Text (a field of MaxLength characters, its NUL included) and replaces it with what the user types: one
/// space clears it, an empty answer keeps it. The box's status is returned (EFI_ABORTED after Esc).
EFI_STATUS ShowTextInputDialog(IN OUT CHAR16 *Text, IN UINT16 MaxLength, IN CONST CHAR16 *Prompt, IN BOOLEAN ShowHint);

#pragma GCC visibility pop
