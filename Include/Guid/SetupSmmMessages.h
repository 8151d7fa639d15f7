// Messages that the setup configuration driver sends to its SMM handlers through the communication region. Each
// buffer starts with EFI_MM_COMMUNICATE_HEADER; the payload below follows it.
#pragma once

#define PLATFORM_FLAG_SMM_HANDLER_GUID                                                                                 \
  {                                                                                                                    \
    0xFEFB7305, 0x20A7, 0x4780, {                                                                                      \
      0x88, 0x48, 0xF8, 0xAC, 0xFE, 0xAE, 0xB7, 0x2E                                                                   \
    }                                                                                                                  \
  }
#define FACTORY_DATA_SMM_HANDLER_GUID                                                                                  \
  {                                                                                                                    \
    0x3B46CDA7, 0x0BD6, 0x4323, {                                                                                      \
      0xA0, 0x3B, 0xBD, 0xF9, 0x4A, 0x02, 0x3F, 0x0A                                                                   \
    }                                                                                                                  \
  }

#pragma pack(push, 1)

typedef enum {
  PlatformFlagClearPasswordJumperSupport = 0,
  PlatformFlagClearPasswordJumperState   = 1,
} PLATFORM_FLAG_SELECTOR;

typedef struct {
  UINT8 Selector;
  UINT8 Answer; ///< filled by the handler
} PLATFORM_FLAG_SMM_MESSAGE;

typedef enum {
  FactoryDataCheckFeatureByte   = 0,
  FactoryDataStoreFactoryConfig = 1,
  FactoryDataStoreBuildId       = 2,
} FACTORY_DATA_COMMAND;

typedef struct {
  UINT8      Command;
  UINT8      Reserved[7];
  UINT64     Data;   ///< address of a NUL-terminated CHAR16 text inside the communication region, or 0
  EFI_STATUS Status; ///< preset to EFI_INVALID_PARAMETER by the sender, set by the handler
} FACTORY_DATA_SMM_REQUEST;

#pragma pack(pop)

extern EFI_GUID gPlatformFlagSmmHandlerGuid;
extern EFI_GUID gFactoryDataSmmHandlerGuid;
