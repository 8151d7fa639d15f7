// Asked by the boot-option refresh about each bootable device it finds: the hook may keep the device out of the
// boot options by setting *Keep to FALSE.
#pragma once

#define BOOT_ENUMERATION_HOOK_PROTOCOL_GUID                                                                            \
  {                                                                                                                    \
    0xD37AA5CA, 0x8040, 0x46CC, {                                                                                      \
      0x83, 0xAD, 0x57, 0x98, 0x89, 0x59, 0xCA, 0x6E                                                                   \
    }                                                                                                                  \
  }

typedef EFI_STATUS(EFIAPI *BOOT_ENUMERATION_HOOK_SHOULD_KEEP)(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                              IN OUT BOOLEAN              *Keep);

typedef struct {
  BOOT_ENUMERATION_HOOK_SHOULD_KEEP ShouldKeep;
} BOOT_ENUMERATION_HOOK_PROTOCOL;

extern EFI_GUID gBootEnumerationHookProtocolGuid;
