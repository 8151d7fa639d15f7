// The management engine's DXE interfaces that the boot driver uses: the AMT state, the ASF boot-options record,
// the host interface (HECI) for messages, the ME BIOS extension's data table, the engine-ready signal and the
// platform's boot-option filter. All of them are produced outside this package.
#pragma once

#include <IndustryStandard/Usb.h>

#define AMT_STATUS_PROTOCOL_GUID                                                                                       \
  {                                                                                                                    \
    0xD25DC167, 0xEB6A, 0x432D, {                                                                                      \
      0x65, 0x91, 0xBF, 0x80, 0x29, 0xB0, 0x05, 0xBB                                                                   \
    }                                                                                                                  \
  }
#define ASF_BOOT_OPTIONS_PROTOCOL_GUID                                                                                 \
  {                                                                                                                    \
    0x45DE9920, 0xCD54, 0x446A, {                                                                                      \
      0xA0, 0x3C, 0x22, 0xE6, 0xFB, 0xB4, 0x51, 0xE4                                                                   \
    }                                                                                                                  \
  }
#define HECI_PROTOCOL_GUID                                                                                             \
  {                                                                                                                    \
    0x3C7BC880, 0x41F8, 0x4869, {                                                                                      \
      0xAE, 0xFC, 0x87, 0x0A, 0x3E, 0xD2, 0x82, 0x99                                                                   \
    }                                                                                                                  \
  }
#define MEBX_DATA_PROTOCOL_GUID                                                                                        \
  {                                                                                                                    \
    0x6725E645, 0x4A7F, 0x9969, {                                                                                      \
      0x82, 0xEC, 0xD1, 0x87, 0x21, 0xDE, 0x5A, 0x57                                                                   \
    }                                                                                                                  \
  }
/// The GUID of the boot driver's entry in the ME BIOS extension's data table.
#define MEBX_ENTRY_GUID                                                                                                \
  {                                                                                                                    \
    0x3F12AB6B, 0xB04D, 0x4824, {                                                                                      \
      0xBF, 0xB6, 0x3E, 0xE7, 0x5D, 0x02, 0x0B, 0x84                                                                   \
    }                                                                                                                  \
  }
/// Installed once the management engine is ready for messages.
#define ME_READY_PROTOCOL_GUID                                                                                         \
  {                                                                                                                    \
    0x71202EEE, 0x5F53, 0x40D9, {                                                                                      \
      0xAB, 0x3D, 0x9E, 0x0C, 0x26, 0xD9, 0x66, 0x57                                                                   \
    }                                                                                                                  \
  }
#define BOOT_OPTION_FILTER_PROTOCOL_GUID                                                                               \
  {                                                                                                                    \
    0x5B4CB5FD, 0x42F4, 0x27A0, {                                                                                      \
      0xCC, 0xEB, 0xD9, 0xA2, 0x8E, 0x6B, 0x91, 0xFC                                                                   \
    }                                                                                                                  \
  }

// --- AMT state --------------------------------------------------------------------------------------------------

typedef struct _AMT_STATUS_PROTOCOL AMT_STATUS_PROTOCOL;
typedef EFI_STATUS(EFIAPI *AMT_STATUS_QUERY)(IN AMT_STATUS_PROTOCOL *This, OUT BOOLEAN *Answer);

/// The members the boot driver asks; the others are the producer's.
enum AmtStatusMember : UINTN {
  AmtStatusIdeRedirection = 2,
  AmtStatusKeepSecureBoot = 4,
  AmtStatusPowerOnMenu    = 6,
  AmtStatusBootPause      = 7,
  AmtStatusRemoteControl  = 8,
  AmtStatusQuery9         = 9,
  AmtStatusConsoleLocked  = 10,
  AmtStatusSerialOverLan  = 12,
  AmtStatusMemberCount    = 13
};

struct _AMT_STATUS_PROTOCOL {
  AMT_STATUS_QUERY Query[AmtStatusMemberCount];
};

// --- ASF boot options -------------------------------------------------------------------------------------------

#pragma pack(1)
/// The boot-options response of the ASF standard, as the engine hands it over.
typedef struct {
  UINT8  SubCommand; ///< AsfBootOptionsPresent when a request is pending
  UINT8  Version;
  UINT8  IanaId[4]; ///< most significant byte first
  UINT8  SpecialCommand;
  UINT16 SpecialCommandParameter;
  UINT16 BootOptions;
  UINT16 OemParameters;
} ASF_BOOT_OPTIONS;
#pragma pack()

#define ASF_BOOT_OPTIONS_PRESENT 0x16

/// SpecialCommand values.
#define ASF_BOOT_PXE 1
#define ASF_BOOT_HARD_DRIVE 2
#define ASF_BOOT_HARD_DRIVE_SAFE_MODE 3
#define ASF_BOOT_DIAGNOSTICS 4
#define ASF_BOOT_CD_DVD 5

typedef struct _ASF_BOOT_OPTIONS_PROTOCOL ASF_BOOT_OPTIONS_PROTOCOL;
typedef EFI_STATUS(EFIAPI *ASF_GET_BOOT_OPTIONS)(IN ASF_BOOT_OPTIONS_PROTOCOL *This, OUT ASF_BOOT_OPTIONS **Record);

struct _ASF_BOOT_OPTIONS_PROTOCOL {
  VOID                *Reserved[3];
  ASF_GET_BOOT_OPTIONS GetBootOptions; ///< a pointer to the producer's record, not a copy
};

// --- Host interface -------------------------------------------------------------------------------------------

/// The engine's addresses of a host message.
#define HECI_HOST_ADDRESS_BIOS 1
#define HECI_ME_ADDRESS_ASF 2

typedef EFI_STATUS(EFIAPI *HECI_SEND)(IN UINT32 HeciDevice, IN UINT32 *Message, IN UINT32 Length, IN UINT8 HostAddress,
                                      IN UINT8 MeAddress);
typedef EFI_STATUS(EFIAPI *HECI_GET_WORD)(OUT UINT32 *Value);

/// Called without an interface pointer.
typedef struct {
  VOID         *Reserved0[2];
  HECI_SEND     SendMessage;
  VOID         *Reserved3[4];
  HECI_GET_WORD GetMeStatus;
  HECI_GET_WORD GetMeMode; ///< 0: normal operation
} HECI_PROTOCOL;

// --- ME BIOS extension data -----------------------------------------------------------------------------------

#pragma pack(1)
/// The head of the table that is MebxDataProtocol's interface; entries follow it.
typedef struct {
  UINT8  Reserved0[2];
  UINT16 TotalLength;
  UINT8  Reserved4[26];
  UINT16 EntryCount;
  UINT8  Reserved32[4];
} MEBX_DATA_TABLE_HEADER;

/// One entry of the table; Length covers the whole entry.
typedef struct {
  UINT8    Reserved0[2];
  UINT16   Length;
  UINT8    Reserved4[4];
  EFI_GUID Guid;
  UINT8    Reserved24[4];
  UINT32   Flags;
} MEBX_DATA_ENTRY;
#pragma pack()

/// Start-up requests that the ME BIOS extension reads from the boot driver's entry.
#define MEBX_FLAG_START_CIRA BIT3
#define MEBX_FLAG_WATCHDOG_ALLOWED BIT4
#define MEBX_FLAG_ENTER_SETUP BIT11
#define MEBX_FLAG_CIRA_PROMPT_WITHHELD BIT12

#if defined(__cplusplus)
static_assert(sizeof(ASF_BOOT_OPTIONS) == 13);
static_assert(OFFSET_OF(ASF_BOOT_OPTIONS, SpecialCommand) == 6 && OFFSET_OF(ASF_BOOT_OPTIONS, BootOptions) == 9);
static_assert(sizeof(MEBX_DATA_TABLE_HEADER) == 36);
static_assert(OFFSET_OF(MEBX_DATA_TABLE_HEADER, TotalLength) == 2);
static_assert(OFFSET_OF(MEBX_DATA_TABLE_HEADER, EntryCount) == 30);
static_assert(OFFSET_OF(MEBX_DATA_ENTRY, Length) == 2 && OFFSET_OF(MEBX_DATA_ENTRY, Guid) == 8);
static_assert(OFFSET_OF(MEBX_DATA_ENTRY, Flags) == 28 && sizeof(MEBX_DATA_ENTRY) == 32);
#endif

// --- Boot-option filter ---------------------------------------------------------------------------------------

/// Asked about a USB boot device; TRUE keeps it.
typedef BOOLEAN(EFIAPI *BOOT_OPTION_FILTER)(IN VOID *Device, IN USB_INTERFACE_DESCRIPTOR *Interface OPTIONAL,
                                            IN VOID *Context, IN UINT8 Port);
typedef EFI_STATUS(EFIAPI *BOOT_OPTION_FILTER_REGISTER)(IN BOOT_OPTION_FILTER Filter);

typedef struct {
  VOID                       *Reserved[2];
  BOOT_OPTION_FILTER_REGISTER RegisterFilter;
} BOOT_OPTION_FILTER_PROTOCOL;

extern EFI_GUID gAmtStatusProtocolGuid;
extern EFI_GUID gAsfBootOptionsProtocolGuid;
extern EFI_GUID gHeciProtocolGuid;
extern EFI_GUID gMebxDataProtocolGuid;
extern EFI_GUID gMebxEntryGuid;
extern EFI_GUID gMeReadyProtocolGuid;
extern EFI_GUID gBootOptionFilterProtocolGuid;
