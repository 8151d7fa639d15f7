// Layouts of the setup variables that modules besides the setup pages read or write. Every variable lies under
// SetupVariableGuid unless its comment names another GUID. Plain C under pack(1): the setup forms' compiler reads
// this header too, and a variable's size is the size of its structure.
#pragma once

#pragma pack(1)

// QZ_BootOptions: boot device switches and the startup delay.
typedef struct {
  UINT8 NetworkBoot; // 1: network (PXE) boot enabled
  UINT8 Reserved1;
  UINT8 FastBoot;       // 1: fast boot; mirrored into a CMOS flag when it changes
  UINT8 StartupDelay;   // delay in units of 5 seconds, 0 to 12
  UINT8 CdRomBoot;      // 1: CD-ROM boot enabled
  UINT8 UsbStorageBoot; // 1: USB storage boot enabled
} QZ_BOOT_OPTIONS;

// QZ_SecurityOptions: password policy, hot-key prompts and the legacy boot switch.
typedef struct {
  UINT16 MinimumPasswordLength; // 4 to 32
  UINT8  SymbolRequired;
  UINT8  NumberRequired;
  UINT8  UpperCaseRequired;
  UINT8  LowerCaseRequired;
  UINT8  SpacesAllowed;
  UINT8  LegacyBootSupport;     // written outside the forms; 0 greys the boot-order lists and the option-ROM policy
  UINT8  LegacySecureBootState; // tested by the forms, not edited
  UINT8  UefiCaKeyLocked;       // 1 greys "Enable MS UEFI CA key"
  UINT8  SystemManagementCommand;
  UINT8  HonorClearPasswordJumper;
  UINT8  AdminPasswordOnBootMenu;      // F9
  UINT8  AdminPasswordOnSystemRestore; // F11
  UINT8  AdminPasswordOnNetworkBoot;   // F12
} QZ_SECURITY_OPTIONS;

// QZ_DeviceOptions.
typedef struct {
  UINT8 EmbeddedLan;
  UINT8 NumLockOn;
  UINT8 Reserved2;
  UINT8 OptionRomLaunchPolicy; // 0 all legacy, 1 all UEFI, 2 all UEFI but video
  UINT8 WakeOnLan;             // 0 disabled, 1 network, 2 hard drive, 3 normal boot order
} QZ_DEVICE_OPTIONS;

// QZ_AudioAlert.
typedef struct {
  UINT8 AlertsDuringBoot;
  UINT8 Offered; // 0 hides the setting
} QZ_AUDIO_ALERT;

// QZ_SetupLanguage: indexes into the setup's list of 14 languages.
typedef struct {
  UINT8 Language;
  UINT8 KeyboardLayout;
} QZ_SETUP_LANGUAGE;

// HddOptions.
typedef struct {
  UINT8 StorageMode; // 2: RAID
  UINT8 Reserved1;
} HDD_OPTIONS;

// PlatformSupport (volatile): platform capabilities that gate setup items.
typedef struct {
  UINT8 PrimaryBattery;
  UINT8 SecondaryBattery;
  UINT8 Wwan;
  UINT8 Reserved3;
  UINT8 Wlan;
  UINT8 Bluetooth;
  UINT8 Gps;
  UINT8 ManagementEngine; // also selects how the microcode revision is printed
  UINT8 Info0;
  UINT8 Info1;
  UINT8 Reserved10;
  UINT8 Info2;
  UINT8 Info3;
  UINT8 PowerControl;
  UINT8 Info4;
  UINT8 Info5;
  UINT8 EmbeddedController; // 1: an embedded controller, 0: a Super I/O chip
  UINT8 RaidController;
  UINT8 SerialPortA;
  UINT8 SerialPortB;
  UINT8 SerialPortC;
  UINT8 SerialPortD;
  UINT8 ParallelPortA;
  UINT8 ParallelPortB;
  UINT8 TpmEmbeddedSecurity;
  UINT8 TpmDevice;
  UINT8 MacAddress2;
  UINT8 ClearPasswordJumper;
  UINT8 Info20;
  UINT8 Info21;
  UINT8 Info22;
  UINT8 EmbeddedLan;      // also the first integrated MAC address
  UINT8 UsbStorageLocked; // written at End-of-DXE; 1 hides the USB storage and USB restriction settings
  UINT8 Info25;
  UINT8 Info26;
  UINT8 Info27;
  UINT8 Info29;
  UINT8 CdRomBoot;
  UINT8 Panel;
} PLATFORM_SUPPORT;

// SetupMiscMemFlags (volatile): access and password state while setup runs.
typedef struct {
  UINT8 MayEditProtected; // non-zero while the user may change protected settings
  UINT8 AdminPasswordSet;
  UINT8 PowerOnPasswordSet;
  UINT8 FingerprintOffered;
  UINT8 FastBootLocked;
} SETUP_MISC_MEM_FLAGS;

// SetupMemFlags (volatile): line counts of the system information pages, and the RAID choice.
typedef struct {
  UINT8 SecondLineUsed;   // 1 when the last two-line text needed its second line
  UINT8 FeatureByteLines; // 1 to 5
  UINT8 ServicePage;      // non-zero: service lines on the basic page, no link to the advanced page
  UINT8 RaidMode;
} SETUP_MEM_FLAGS;

// SecurtiyMemFlags (volatile; the name is stored as spelt).
typedef struct {
  UINT8 TpmAvailable; // 0 greys "TPM State" and "Clear TPM"
  UINT8 Reserved1;
  UINT8 LegacyAndSecureBoot; // 0 legacy on, secure boot off; 1 legacy off, secure boot on; 2 both off
  UINT8 ClearSecureBootKeys;
  UINT8 ImportCustomKeys;
  UINT8 ResetKeysToFactory;
  UINT8 SecureBootStateKnown;
  UINT8 MachineDataEditable; // the platform-state answer; 0 hides "Set Machine Unique Data"
  UINT8 DeviceGuardOffered;
} SECURTIY_MEM_FLAGS;

// QzCpuFlags (volatile): processors present and their memory-slot counts.
typedef struct {
  UINT8  Processor1;
  UINT8  Processor2;
  UINT16 Processor1MemorySlots;
  UINT16 Processor2MemorySlots;
} QZ_CPU_FLAGS;

// QZ_TAGS: asset and ownership tags, CHAR16 fields.
typedef struct {
  UINT16 AssetTrackingNumber[81];
  UINT16 OwnershipTag[81];
} QZ_TAGS;

// FactoryConfigFlags (FactoryDataVariableGuid).
typedef struct {
  UINT8 Reserved0[2];
  UINT8 PersistenceDisabled; // the persistence module is permanently disabled
  UINT8 Reserved3;
  UINT8 NoTpmAndTxt; // 1 hides the TPM page link and TXT
  UINT8 Reserved5[9];
  UINT8 NoNetworkUpdate; // 1 hides every network BIOS-update item
  UINT8 Reserved15[4];
  UINT8 BitLockerPointerMode;
  UINT8 Reserved20[4];
} FACTORY_CONFIG_FLAGS;

// QZ_UsbTypeCController, QZ_UsbTypeCCount.
typedef struct {
  UINT8 Present;
  UINT8 FirmwareUpdate;
} QZ_USB_TYPE_C_CONTROLLER;

typedef struct {
  UINT8 Count;
} QZ_USB_TYPE_C_COUNT;

#pragma pack()
