// The platform's description for setup: 32 bytes of capabilities, the machine-data state, and the signal that the
// system information (SMBIOS records and the like) is complete.
#pragma once

#define PLATFORM_INFO_PROTOCOL_GUID                                                                                    \
  {                                                                                                                    \
    0xA1B8CF93, 0xF8C0, 0x440F, {                                                                                      \
      0xAF, 0x50, 0x52, 0xEC, 0x4C, 0xF2, 0xA4, 0x2E                                                                   \
    }                                                                                                                  \
  }
#define PLATFORM_STATE_QUERY_PROTOCOL_GUID                                                                             \
  {                                                                                                                    \
    0x7EC26682, 0x7FBC, 0x4E1B, {                                                                                      \
      0xA2, 0xFD, 0x8F, 0x91, 0x31, 0xAF, 0xE4, 0x2E                                                                   \
    }                                                                                                                  \
  }
/// Installed (with any interface) once the system information is ready to be read.
#define SYSTEM_INFO_READY_PROTOCOL_GUID                                                                                \
  {                                                                                                                    \
    0x769ECFD6, 0xAA42, 0x4DE4, {                                                                                      \
      0x84, 0x1C, 0xE7, 0x74, 0xB7, 0x9D, 0x55, 0xBD                                                                   \
    }                                                                                                                  \
  }

#define PLATFORM_INFO_SIZE 32

typedef EFI_STATUS(EFIAPI *PLATFORM_INFO_GET)(OUT UINT8 *Info);

typedef struct {
  PLATFORM_INFO_GET GetPlatformInfo; ///< fills PLATFORM_INFO_SIZE bytes
} PLATFORM_INFO_PROTOCOL;

/// 1 while the machine's unique data may be set.
typedef UINT8(EFIAPI *PLATFORM_STATE_QUERY)(VOID);

typedef struct {
  PLATFORM_STATE_QUERY QueryPlatformState;
} PLATFORM_STATE_QUERY_PROTOCOL;

extern EFI_GUID gPlatformInfoProtocolGuid;
extern EFI_GUID gPlatformStateQueryProtocolGuid;
extern EFI_GUID gSystemInfoReadyProtocolGuid;
