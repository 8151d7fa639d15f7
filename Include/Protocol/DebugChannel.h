// The platform's debug output channel. Every DXE module binds to it at start-up, or as soon as it appears.
#pragma once

#define DEBUG_CHANNEL_PROTOCOL_GUID                                                                                    \
  {                                                                                                                    \
    0x2303A642, 0x7CCC, 0x4AC4, {                                                                                      \
      0xBA, 0x62, 0x85, 0x5F, 0xD4, 0x42, 0xFD, 0x39                                                                   \
    }                                                                                                                  \
  }

typedef struct _DEBUG_CHANNEL_PROTOCOL DEBUG_CHANNEL_PROTOCOL;

/// Writes a NUL-terminated ASCII text, attributed to the named module.
typedef EFI_STATUS(EFIAPI *DEBUG_CHANNEL_WRITE)(IN DEBUG_CHANNEL_PROTOCOL *This, IN CONST CHAR16 *ModuleName,
                                                IN CONST CHAR8 *Text);

struct _DEBUG_CHANNEL_PROTOCOL {
  DEBUG_CHANNEL_WRITE Write;
};

extern EFI_GUID gDebugChannelProtocolGuid;
