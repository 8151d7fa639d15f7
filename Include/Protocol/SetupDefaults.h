// Applies the factory, custom or security defaults of the setup settings, and takes note of saved custom defaults.
// Every member takes the request record alone.
#pragma once

#define SETUP_DEFAULTS_PROTOCOL_GUID                                                                                   \
  {                                                                                                                    \
    0xB62097BB, 0x458D, 0x48FE, {                                                                                      \
      0xB1, 0x0E, 0x17, 0x73, 0xB0, 0x43, 0x5B, 0x52                                                                   \
    }                                                                                                                  \
  }

#pragma pack(push, 1)

typedef struct {
  UINT32 Version; ///< 4
  UINT32 Reserved;
  UINT64 Flags; ///< 0
} SETUP_DEFAULTS_REQUEST_DATA;

typedef struct {
  UINT8                        Kind; ///< 1
  UINT8                        Reserved[7];
  SETUP_DEFAULTS_REQUEST_DATA *Data;
} SETUP_DEFAULTS_REQUEST;

#pragma pack(pop)

typedef EFI_STATUS(EFIAPI *SETUP_DEFAULTS_CALL)(IN SETUP_DEFAULTS_REQUEST *Request);

typedef struct {
  SETUP_DEFAULTS_CALL ApplyFactoryDefaults;
  SETUP_DEFAULTS_CALL ApplyCustomDefaults;
  SETUP_DEFAULTS_CALL CustomDefaultsSaved;
  SETUP_DEFAULTS_CALL ApplySecurityDefaults;
} SETUP_DEFAULTS_PROTOCOL;

extern EFI_GUID gSetupDefaultsProtocolGuid;
