// What the management engine's PEI phase leaves for DXE (three GUID HOBs) and the ME BIOS extension's setup
// variable.
#pragma once

#define ME_PLATFORM_HOB_GUID                                                                                           \
  {                                                                                                                    \
    0x703EB2CD, 0x5CA8, 0x4233, {                                                                                      \
      0x9D, 0xA3, 0x0D, 0x2D, 0x57, 0xE6, 0x73, 0x34                                                                   \
    }                                                                                                                  \
  }
#define ME_PLATFORM_INFO_HOB_GUID                                                                                      \
  {                                                                                                                    \
    0x992C52C8, 0xBC01, 0x4ECD, {                                                                                      \
      0x20, 0xBF, 0xF9, 0x57, 0x16, 0x0E, 0x9E, 0xF7                                                                   \
    }                                                                                                                  \
  }
/// The engine's firmware status word, for when its host interface is hidden.
#define ME_FW_STATE_HOB_GUID                                                                                           \
  {                                                                                                                    \
    0xE212D565, 0x7DAA, 0x4557, {                                                                                      \
      0x96, 0x72, 0x0D, 0x48, 0x5B, 0x41, 0x04, 0x6B                                                                   \
    }                                                                                                                  \
  }
#define ME_BIOS_EXTENSION_SETUP_VARIABLE_GUID                                                                          \
  {                                                                                                                    \
    0xAF013532, 0xC828, 0x4FBD, {                                                                                      \
      0x20, 0xAE, 0xFE, 0xE6, 0xAF, 0xBE, 0xDD, 0x4E                                                                   \
    }                                                                                                                  \
  }

#pragma pack(1)
/// The data of the ME platform HOB.
typedef struct {
  UINT8  Reserved0[28];
  UINT8  AmtFlags; ///< ME_PLATFORM_*
  UINT8  Reserved29[3];
  UINT16 OsWatchdogTimeout;
  UINT16 BiosWatchdogTimeout;
} ME_PLATFORM_DATA;

/// The data of the ME platform-information HOB.
typedef struct {
  UINT8  Reserved0[28];
  UINT32 FirmwareInfo; ///< bits 11:8 the firmware type
} ME_PLATFORM_INFO;

/// "MeBiosExtensionSetup".
typedef struct {
  UINT8 Reserved0[10];
  UINT8 SolFlags; ///< bit 0: serial-over-LAN enabled in the extension
  UINT8 Reserved11[2];
  UINT8 CiraOffered; ///< 1: remote assistance is offered
  UINT8 Reserved14[12];
} ME_BIOS_EXTENSION_SETUP;
#pragma pack()

#define ME_PLATFORM_HOT_KEYS_ALLOWED BIT0
#define ME_PLATFORM_WATCHDOG_ON BIT1
#define ME_PLATFORM_WATCHDOG_VALID BIT2

/// The firmware type of an engine that offers no AMT, and the type assumed without the HOB.
#define ME_FIRMWARE_TYPE_NO_AMT 3

#if defined(__cplusplus)
static_assert(OFFSET_OF(ME_PLATFORM_DATA, AmtFlags) == 28);
static_assert(OFFSET_OF(ME_PLATFORM_DATA, OsWatchdogTimeout) == 32);
static_assert(OFFSET_OF(ME_PLATFORM_DATA, BiosWatchdogTimeout) == 34);
static_assert(OFFSET_OF(ME_PLATFORM_INFO, FirmwareInfo) == 28);
static_assert(sizeof(ME_BIOS_EXTENSION_SETUP) == 26);
static_assert(OFFSET_OF(ME_BIOS_EXTENSION_SETUP, SolFlags) == 10);
static_assert(OFFSET_OF(ME_BIOS_EXTENSION_SETUP, CiraOffered) == 13);
#endif

extern EFI_GUID gMePlatformHobGuid;
extern EFI_GUID gMePlatformInfoHobGuid;
extern EFI_GUID gMeFwStateHobGuid;
extern EFI_GUID gMeBiosExtensionSetupVariableGuid;
