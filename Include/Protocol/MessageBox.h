// A message box produced outside the boot manager: a title, lines of text and the keys that close it.
#pragma once

#define MESSAGE_BOX_PROTOCOL_GUID                                                                                      \
  {                                                                                                                    \
    0x496D558C, 0xB5B4, 0x44E5, {                                                                                      \
      0x83, 0xDE, 0x47, 0xCA, 0xC8, 0xF0, 0xCD, 0x2D                                                                   \
    }                                                                                                                  \
  }

/// Shows Title over LineCount lines and waits for one of Keys; Result receives the producer's answer. The two
/// BOOLEAN options and the reserved pointer are passed through as the caller gives them.
typedef EFI_STATUS(EFIAPI *MESSAGE_BOX_SHOW)(IN CONST CHAR16 *Title, IN CONST CHAR16 **Lines, IN UINTN LineCount,
                                             IN CONST EFI_INPUT_KEY *Keys, IN UINTN KeyCount, IN BOOLEAN FirstOption,
                                             IN VOID *Reserved, OUT UINT16 *Result, IN BOOLEAN SecondOption);

typedef struct {
  MESSAGE_BOX_SHOW Show;
} MESSAGE_BOX_PROTOCOL;

extern EFI_GUID gMessageBoxProtocolGuid;
