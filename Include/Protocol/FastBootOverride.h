// A marker with no interface: while it is installed, fast boot is off in every DXE module.
#pragma once

#define FAST_BOOT_OVERRIDE_PROTOCOL_GUID                                                                               \
  {                                                                                                                    \
    0x43B3C11F, 0x2B67, 0x4261, {                                                                                      \
      0xAE, 0x45, 0x7B, 0x81, 0xD2, 0x31, 0x00, 0x67                                                                   \
    }                                                                                                                  \
  }

extern EFI_GUID gFastBootOverrideProtocolGuid;
