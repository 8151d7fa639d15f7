// The platform's fast-boot policy. Its first member answers the current fast-boot mode; 1 means fast boot.
#pragma once

#define FAST_BOOT_POLICY_PROTOCOL_GUID                                                                                 \
  {                                                                                                                    \
    0xEAF1359E, 0x6C1E, 0x4D1D, {                                                                                      \
      0xAA, 0x77, 0x79, 0x6D, 0xDC, 0x88, 0x27, 0xD9                                                                   \
    }                                                                                                                  \
  }

/// The member takes only the mode to fill in, no interface pointer.
typedef EFI_STATUS(EFIAPI *FAST_BOOT_POLICY_GET_MODE)(IN OUT UINT32 *Mode);

typedef struct {
  FAST_BOOT_POLICY_GET_MODE GetMode;
} FAST_BOOT_POLICY_PROTOCOL;

#define FAST_BOOT_POLICY_MODE_FAST 1

extern EFI_GUID gFastBootPolicyProtocolGuid;
