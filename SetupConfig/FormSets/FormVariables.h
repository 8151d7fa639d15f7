// Layouts of the variables that only the setup pages and this driver use (the shared ones are in
// Guid/SetupVariables.h). Plain C under pack(1), read by the forms' compiler as well; a variable's size is the
// size of its structure. Bytes that the forms do not touch are Reserved.
#pragma once

#include <Guid/SetupVariables.h>

#pragma pack(1)

// Variables of one byte. A switch is on when non-zero.
typedef struct {
  UINT8 Enabled;
} QZ_SWITCH;

typedef struct {
  UINT8 Value;
} QZ_CHOICE;

// Text settings: CHAR16 fields.
typedef struct {
  UINT16 Text[250];
} FACTORY_CONFIG;

typedef struct {
  UINT16 Text[56];
} BUILD_ID;

// QZ_MUD (FactoryDataVariableGuid): the machine unique data.
typedef struct {
  UINT16 SerialNumber[33];
  UINT16 SkuNumber[49];
  UINT16 ProductFamily[49];
  UINT16 BoardCtNumber[15];
  UINT16 ProductName[41];
  UINT16 Reserved[8];
} QZ_MUD;

typedef struct {
  UINT16 Text[256];
} QZ_NETWORK_TEXT;

typedef struct {
  UINT16 Seconds;
} QZ_NETWORK_TIMEOUT;

typedef struct {
  UINT8 Version[4];
} BIOS_MAJOR_MINOR_VERSION;

// Items that other modules lock (1 greys the item).
typedef struct {
  UINT8 RestoreFromUsbLocked;
  UINT8 SaveCustomDefaultsLocked;
  UINT8 ApplyCustomDefaultsLocked;
  UINT8 ApplyFactoryDefaultsLocked;
} RESTORE_APPLY_DISPLAY;

typedef struct {
  UINT8 MachineDataLocked;
  UINT8 SystemIdsLocked;
} MUD_AND_SYS_IDS_DISPLAY;

typedef struct {
  UINT8 AdminPasswordLocked;
  UINT8 PowerOnPasswordLocked;
} PW_DISPLAY;

// TpmOptions.
typedef struct {
  UINT8 Device; // 1 available, 0 hidden
  UINT8 State;
  UINT8 Clear; // 1 on next boot
  UINT8 Reserved3;
} TPM_OPTIONS;

// QZ_Tessival: the drive-password state of the selected drive, filled by the module that lists the drives.
typedef struct {
  UINT8 Supported;
  UINT8 Enabled;
  UINT8 FrozenA; // with FrozenB: the security state cannot change until power is cycled
  UINT8 FrozenB;
  UINT8 Reserved4[4];
  UINT8 MasterChangeable;
  UINT8 Automatic;
  UINT8 AutomaticElsewhere; // put under the automatic feature by another system
  UINT8 Locked;
} QZ_TESSIVAL;

// TheftRecoveryFlags (BornOnDateVariableGuid) and TheftRecoveryUserDisable.
typedef struct {
  UINT8 Reserved[32];
  UINT8 Active;
} THEFT_RECOVERY_FLAGS;

typedef struct {
  UINT8 Disabled;
  UINT8 Reserved1;
} THEFT_RECOVERY_USER_DISABLE;

// IntelTechnologiesOptions: each setting with the flag that offers it.
typedef struct {
  UINT8 Vtx;
  UINT8 Vtd;
  UINT8 Txt;
  UINT8 VtxOffered;
  UINT8 VtdOffered;
  UINT8 TxtOffered;
  UINT8 Hyperthreading;
  UINT8 HyperthreadingOffered;
  UINT8 TurboBoost;
  UINT8 TurboBoostOffered;
  UINT8 MultiProcessor;
  UINT8 MultiProcessorOffered;
} INTEL_TECHNOLOGIES_OPTIONS;

typedef struct {
  UINT8 Offered;
  UINT8 Mode; // 0 disable, 1 enable, 2 software control
  UINT8 Reserved2[6];
} SOFTWARE_GUARD_TECH;

// QZ_MbrSaveRestore, QZ_GptSaveRestore.
typedef struct {
  UINT8 Enabled;
  UINT8 Available; // the system drive has this kind of partition table
} QZ_PARTITION_SAVE_RESTORE;

typedef struct {
  UINT8 Allow;
  UINT8 Reserved1;
} BLOCK_SID_AUTH_SETUP;

// LegacyPortOptions.
typedef struct {
  UINT8 SerialPortA;
  UINT8 SerialPortB;
  UINT8 SerialPortC;
  UINT8 SerialPortD;
  UINT8 ParallelPortA;
  UINT8 ParallelPortB;
} LEGACY_PORT_OPTIONS;

// The forms' view of a boot-order record: only the switch of the whole boot kind.
typedef struct {
  UINT8 Reserved0[77];
  UINT8 BootTypeEnabled;
  UINT8 Reserved78[26];
} QZ_BOOT_ORDER_SWITCH;

// BiosPowerOn: scheduled power-on.
typedef struct {
  UINT8  Sunday;
  UINT8  Monday;
  UINT8  Tuesday;
  UINT8  Wednesday;
  UINT8  Thursday;
  UINT8  Friday;
  UINT8  Saturday;
  UINT16 Hour;
  UINT16 Minute;
} BIOS_POWER_ON;

// Variables declared for the modules that insert items at the forms' labels.
typedef struct {
  UINT8 Data[2];
} QZ_OPAQUE_2;

typedef struct {
  UINT8 Data[3];
} QZ_OPAQUE_3;

typedef struct {
  UINT8 Data[18];
} QZ_OPAQUE_18;

typedef struct {
  UINT8 Data[21];
} QZ_OPAQUE_21;

typedef struct {
  UINT8 Reserved0[2];
  UINT8 AmbientLightOffered;
  UINT8 AmbientLight;
  UINT8 Reserved4;
} PLATFORM_MISC_BUILT_IN_DEVICE_OPTIONS;

typedef struct {
  UINT8 Mode; // 2 or more: the graphics page is offered
  UINT8 Reserved1;
} QZ_GRAPHICS_CONFIGURATION;

typedef struct {
  UINT8 PowerOnWhenAcDetected;
  UINT8 PowerOnWhenLidOpened;
} MISC_MOBILE_KBC_BOOT_OPTION_CONFIG;

typedef struct {
  UINT8 MemorySizeChange;
  UINT8 FixedStorageChange;
  UINT8 Reserved2[12];
} CONFIG_CHANGE_PROMPT;

typedef struct {
  UINT8 Size;
  UINT8 Offered;
  UINT8 Variant; // which list of sizes the hardware allows
  UINT8 Reserved3[10];
} UMA_VIDEO_MEMORY;

typedef struct {
  UINT8 Mode;
  UINT8 Support; // 128: no choice
  UINT8 Variant;
  UINT8 Reserved3[8];
  UINT8 Locked;
  UINT8 Reserved12[11];
} HYBRID_GRAPHICS_SETUP;

// SystemAudioDevice (the settings) and SystemAudioInfo (what exists).
typedef struct {
  UINT8 AudioDevice;
  UINT8 Microphone;
  UINT8 Speakers;
  UINT8 Headphones;
} SYSTEM_AUDIO;

typedef struct {
  UINT8 WiGig;
  UINT8 WakeOnWlan;
  UINT8 LockButton;
} WIRELESS_DEVS_SUPPORT;

typedef struct {
  UINT8 Bluetooth;
  UINT8 Wlan;
  UINT8 WiGig;
  UINT8 Wwan;
  UINT8 Gps;
  UINT8 LanWlanSwitching;
  UINT8 LockButton;
  UINT8 WwanQuickConnect;
  UINT8 WakeOnWlan;
} WIRELESS_DEVS;

typedef struct {
  UINT8 Reserved0[28];
  UINT8 WwanGpsCombo;
  UINT8 Reserved29[2];
} WIRELESS_DEV_ID;

typedef struct {
  UINT8 WakeOnWiGig;
  UINT8 Reserved1[14];
} WIRELESS_DEVS_FEATURE;

typedef struct {
  UINT8 FanAlwaysOnLocked;
  UINT8 FanAlwaysOnAc;
  UINT8 BacklightTimeout;
  UINT8 BoostConverter;
  UINT8 WakeOnLanOnBattery;
  UINT8 BacklightOffered;
} MISC_MOBILE_KBC_BUILT_IN_CONFIG;

typedef struct {
  UINT8 FanQuietness;
  UINT8 Reserved1[3];
} MISC_MOBILE_KBC_EXTEND_CONFIG;

// CommonBuiltInDevsConfig (the settings) and CommonBuiltInDevsSuppress (1 hides).
typedef struct {
  UINT8 Camera;
  UINT8 RearCamera;
  UINT8 Fingerprint;
  UINT8 Touch;
} COMMON_BUILT_IN_DEVS;

typedef struct {
  UINT8 RuntimePowerManagement;
  UINT8 ExtendedIdleStates;
} CPU_PWR_MGMT;

typedef struct {
  UINT8 LaunchHotkeysWithoutFn;
  UINT8 Reserved1;
  UINT8 FastCharge;
} MISC_MOBILE_KBC_DEV_CONFIG;

typedef struct {
  UINT8 Available;
  UINT8 Enabled;
} TURBO_BOOST_ON_DC_CONFIG;

typedef struct {
  UINT8 Enabled;
  UINT8 Present;
} FLASH_MEDIA_READER;

// ExUsbPortConfig2: per location a switch for the whole group, then one per port.
typedef struct {
  UINT8  FrontGroup;
  UINT8  FrontPort[8];
  UINT8  Reserved9[2];
  UINT8  RearGroup;
  UINT8  RearPort[10];
  UINT8  LeftGroup;
  UINT8  LeftPort[6];
  UINT8  Reserved29[4];
  UINT8  RightGroup;
  UINT8  RightPort[6];
  UINT8  Reserved40[4];
  UINT8  TopGroup;
  UINT8  TopPort[6];
  UINT8  Reserved51[4];
  UINT8  BottomGroup;
  UINT8  BottomPort[6];
  UINT8  Reserved62[4];
  UINT8  DockingPorts;
  UINT8  OptionPort;
  UINT8  LegacyPortCharging;
  UINT16 ChargingBatteryLimit; // percent
  UINT8  TypeCChargingFront;
  UINT8  TypeCChargingRear;
  UINT8  TypeCChargingLeft;
  UINT8  TypeCChargingRight;
  UINT8  TypeCChargingTop;
  UINT8  TypeCChargingBottom;
  UINT8  Reserved77[8];
} EX_USB_PORT_CONFIG2;

// ExUsbPortImplementation2: the USB hardware, per location "present" and the number of ports.
typedef struct {
  UINT8 FrontPresent;
  UINT8 FrontCount;
  UINT8 RearPresent;
  UINT8 RearCount;
  UINT8 LeftPresent;
  UINT8 LeftCount;
  UINT8 RightPresent;
  UINT8 RightCount;
  UINT8 TopPresent;
  UINT8 TopCount;
  UINT8 BottomPresent;
  UINT8 BottomCount;
  UINT8 DockingSide; // 2 left, 3 right, 0 none
  UINT8 OptionPort;
  UINT8 LegacyCharging;
  UINT8 TypeCFront;
  UINT8 TypeCRear;
  UINT8 TypeCLeft;
  UINT8 TypeCRight;
  UINT8 TypeCTop;
  UINT8 TypeCBottom;
  UINT8 TypeCPlainPrompt;
  UINT8 Reserved22[8];
} EX_USB_PORT_IMPLEMENTATION2;

typedef struct {
  UINT8 Enabled;
  UINT8 PowerSavings;
  UINT8 Present;
} SMART_CARD;

// DriveEnable (the settings) and SlotTypeImplemented (what exists).
typedef struct {
  UINT8 M2Ssd[6];
  UINT8 Sata[6];
} DRIVE_SLOTS;

// MeOptions: remote management.
typedef struct {
  UINT8 Present;
  UINT8 SolTerminalEmulation; // 0 ANSI, 1 VT100
  UINT8 VerboseBoot;
  UINT8 ProvisioningLocked;
  UINT8 UsbKeyProvisioning;
  UINT8 UnconfigureOnNextBoot;
  UINT8 Reserved6[3];
  UINT8 Amt;
  UINT8 Reserved10;
  UINT8 Watchdog;
  UINT8 OsWatchdogTimeout;
  UINT8 BiosWatchdogTimeout;
  UINT8 Reserved14[5];
  UINT8 CiraTimeout;
  UINT8 Reserved20[12];
  UINT8 UsbRedirection;
  UINT8 UnconfigurePrompt;
  UINT8 Reserved34[8];
} ME_OPTIONS;

typedef struct {
  UINT8 Offered;
  UINT8 Wwan;
  UINT8 Wlan;
  UINT8 Modem;
  UINT8 Bluetooth;
  UINT8 Nfc;
  UINT8 Nic;
  UINT8 WiGig;
  UINT8 System;
  UINT8 Generic;
} ELECTRONIC_LABEL;

// ChipsetAdvancedSetupoptions (the name is stored as spelt).
typedef struct {
  UINT8  Offered;
  UINT8  Active;
  UINT8  IgdApertureSize;
  UINT32 DynamicVideoMemorySize; // units of 32 MB
  UINT16 GttStolenMemorySize;
  UINT16 MmioSize;
  UINT16 MmioSizeDecrease;
  UINT8  DmiMaxLinkSpeed;
  UINT8  DmiEqPhase2;
  UINT8  DmiEqPhase3Method;
  UINT8  Peg0Aspm;
  UINT8  Peg0AspmL0s;
  UINT8  Peg0MaxLinkSpeed;
  UINT8  Peg0LinkWidth;
  UINT8  Peg0PowerDownUnusedLanes;
  UINT8  Peg0EqPhase2;
  UINT8  Peg0EqPhase3Method;
  UINT8  PegPhase1StaticPresets;
  UINT8  PegDisableSpreadSpectrum;
  UINT8  DmiLinkAspm;
  UINT32 PrmrrSize;
  UINT8  PackageCStateLimit;
  UINT8  RootPortEnable[24];
  UINT8  RootPortClkReq[24];
  UINT8  RootPortAspm[24];
  UINT8  RootPortL1Substates[24];
  UINT8  RootPortGenSpeed[24];
  UINT8  RootPortDmiLinkAspm;
  UINT16 Gen3SwEqCm[5];
  UINT16 Gen3SwEqCp[5];
} CHIPSET_ADVANCED_SETUP_OPTIONS;

typedef struct {
  UINT8 Mode; // 0 disabled, 1 system address, 2 custom address
  UINT8 SystemAddressAvailable;
  UINT8 Reserved2[3];
} QZ_HOST_BASE_MAC_ADDRESS;

typedef struct {
  UINT8 ReuseEmbeddedLan;
  UINT8 Reserved1[6];
} QZ_HBMA_EMBEDDED_LAN_CONFIG;

#pragma pack()
