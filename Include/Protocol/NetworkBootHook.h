// Called by the boot manager right before it boots a network option.
#pragma once

#define NETWORK_BOOT_HOOK_PROTOCOL_GUID                                                                                \
  {                                                                                                                    \
    0xD712FB9D, 0x82CC, 0x446A, {                                                                                      \
      0x82, 0xA7, 0x0D, 0x88, 0x78, 0x4F, 0x5D, 0x42                                                                   \
    }                                                                                                                  \
  }

typedef EFI_STATUS(EFIAPI *NETWORK_BOOT_HOOK_BEFORE_BOOT)(VOID);

typedef struct {
  NETWORK_BOOT_HOOK_BEFORE_BOOT BeforeBoot;
} NETWORK_BOOT_HOOK_PROTOCOL;

extern EFI_GUID gNetworkBootHookProtocolGuid;
