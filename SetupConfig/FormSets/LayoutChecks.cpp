// The setup variables' layouts are fixed by the stored variables and by the modules that read them; the forms'
// compiler and C++ must agree with them byte for byte.
#include <stddef.h>

#include "SetupFormSets.h"

namespace {

template <typename Layout, size_t Size>
constexpr bool HasSize = sizeof(Layout) == Size;

// Shared with the boot, menu and browser modules.
static_assert(HasSize<QZ_BOOT_OPTIONS, 6>);
static_assert(offsetof(QZ_BOOT_OPTIONS, NetworkBoot) == 0 && offsetof(QZ_BOOT_OPTIONS, FastBoot) == 2);
static_assert(offsetof(QZ_BOOT_OPTIONS, StartupDelay) == 3 && offsetof(QZ_BOOT_OPTIONS, CdRomBoot) == 4);
static_assert(offsetof(QZ_BOOT_OPTIONS, UsbStorageBoot) == 5);
static_assert(HasSize<QZ_SECURITY_OPTIONS, 15>);
static_assert(offsetof(QZ_SECURITY_OPTIONS, SymbolRequired) == 2 && offsetof(QZ_SECURITY_OPTIONS, SpacesAllowed) == 6);
static_assert(offsetof(QZ_SECURITY_OPTIONS, LegacyBootSupport) == 7);
static_assert(offsetof(QZ_SECURITY_OPTIONS, SystemManagementCommand) == 10);
static_assert(offsetof(QZ_SECURITY_OPTIONS, HonorClearPasswordJumper) == 11);
static_assert(offsetof(QZ_SECURITY_OPTIONS, AdminPasswordOnBootMenu) == 12);
static_assert(offsetof(QZ_SECURITY_OPTIONS, AdminPasswordOnNetworkBoot) == 14);
static_assert(HasSize<QZ_DEVICE_OPTIONS, 5> && offsetof(QZ_DEVICE_OPTIONS, OptionRomLaunchPolicy) == 3);
static_assert(HasSize<QZ_AUDIO_ALERT, 2> && HasSize<QZ_SETUP_LANGUAGE, 2> && HasSize<HDD_OPTIONS, 2>);
static_assert(HasSize<PLATFORM_SUPPORT, 39>);
static_assert(offsetof(PLATFORM_SUPPORT, ManagementEngine) == 7 && offsetof(PLATFORM_SUPPORT, PowerControl) == 13);
static_assert(offsetof(PLATFORM_SUPPORT, EmbeddedController) == 16 && offsetof(PLATFORM_SUPPORT, SerialPortA) == 18);
static_assert(offsetof(PLATFORM_SUPPORT, ParallelPortB) == 23 && offsetof(PLATFORM_SUPPORT, TpmEmbeddedSecurity) == 24);
static_assert(offsetof(PLATFORM_SUPPORT, ClearPasswordJumper) == 27 && offsetof(PLATFORM_SUPPORT, EmbeddedLan) == 31);
static_assert(offsetof(PLATFORM_SUPPORT, UsbStorageLocked) == 32 && offsetof(PLATFORM_SUPPORT, Info29) == 36);
static_assert(offsetof(PLATFORM_SUPPORT, CdRomBoot) == 37 && offsetof(PLATFORM_SUPPORT, Panel) == 38);
static_assert(HasSize<SETUP_MISC_MEM_FLAGS, 5> && HasSize<SETUP_MEM_FLAGS, 4>);
static_assert(HasSize<SECURTIY_MEM_FLAGS, 9> && offsetof(SECURTIY_MEM_FLAGS, MachineDataEditable) == 7);
static_assert(HasSize<QZ_CPU_FLAGS, 6> && offsetof(QZ_CPU_FLAGS, Processor2MemorySlots) == 4);
static_assert(HasSize<QZ_TAGS, 324> && offsetof(QZ_TAGS, OwnershipTag) == 162);
static_assert(HasSize<FACTORY_CONFIG_FLAGS, 24>);
static_assert(offsetof(FACTORY_CONFIG_FLAGS, PersistenceDisabled) == 2 &&
              offsetof(FACTORY_CONFIG_FLAGS, NoTpmAndTxt) == 4);
static_assert(offsetof(FACTORY_CONFIG_FLAGS, NoNetworkUpdate) == 14);
static_assert(offsetof(FACTORY_CONFIG_FLAGS, BitLockerPointerMode) == 19);
static_assert(HasSize<QZ_USB_TYPE_C_CONTROLLER, 2> && HasSize<QZ_USB_TYPE_C_COUNT, 1>);

// The setup pages' own variables.
static_assert(HasSize<QZ_SWITCH, 1> && HasSize<QZ_CHOICE, 1>);
static_assert(HasSize<FACTORY_CONFIG, 500> && HasSize<BUILD_ID, 112>);
static_assert(HasSize<QZ_MUD, 390>);
static_assert(offsetof(QZ_MUD, SkuNumber) == 2 * 33 && offsetof(QZ_MUD, ProductFamily) == 2 * 82);
static_assert(offsetof(QZ_MUD, BoardCtNumber) == 2 * 131 && offsetof(QZ_MUD, ProductName) == 2 * 146);
static_assert(HasSize<QZ_NETWORK_TEXT, 512> && HasSize<QZ_NETWORK_TIMEOUT, 2>);
static_assert(HasSize<BIOS_MAJOR_MINOR_VERSION, 4> && HasSize<RESTORE_APPLY_DISPLAY, 4>);
static_assert(HasSize<MUD_AND_SYS_IDS_DISPLAY, 2> && HasSize<PW_DISPLAY, 2> && HasSize<TPM_OPTIONS, 4>);
static_assert(HasSize<QZ_TESSIVAL, 12> && offsetof(QZ_TESSIVAL, MasterChangeable) == 8);
static_assert(offsetof(QZ_TESSIVAL, Locked) == 11);
static_assert(HasSize<THEFT_RECOVERY_FLAGS, 33> && HasSize<THEFT_RECOVERY_USER_DISABLE, 2>);
static_assert(HasSize<INTEL_TECHNOLOGIES_OPTIONS, 12> && offsetof(INTEL_TECHNOLOGIES_OPTIONS, TurboBoost) == 8);
static_assert(HasSize<SOFTWARE_GUARD_TECH, 8> && HasSize<QZ_PARTITION_SAVE_RESTORE, 2>);
static_assert(HasSize<BLOCK_SID_AUTH_SETUP, 2> && HasSize<LEGACY_PORT_OPTIONS, 6>);
static_assert(HasSize<QZ_BOOT_ORDER_SWITCH, 104> && offsetof(QZ_BOOT_ORDER_SWITCH, BootTypeEnabled) == 77);
static_assert(HasSize<BIOS_POWER_ON, 11> && offsetof(BIOS_POWER_ON, Hour) == 7 && offsetof(BIOS_POWER_ON, Minute) == 9);
static_assert(HasSize<QZ_OPAQUE_2, 2> && HasSize<QZ_OPAQUE_3, 3>);
static_assert(HasSize<QZ_OPAQUE_18, 18> && HasSize<QZ_OPAQUE_21, 21>);
static_assert(HasSize<PLATFORM_MISC_BUILT_IN_DEVICE_OPTIONS, 5> && HasSize<QZ_GRAPHICS_CONFIGURATION, 2>);
static_assert(HasSize<MISC_MOBILE_KBC_BOOT_OPTION_CONFIG, 2> && HasSize<CONFIG_CHANGE_PROMPT, 14>);
static_assert(HasSize<UMA_VIDEO_MEMORY, 13> && HasSize<HYBRID_GRAPHICS_SETUP, 23>);
static_assert(offsetof(HYBRID_GRAPHICS_SETUP, Locked) == 11);
static_assert(HasSize<SYSTEM_AUDIO, 4> && HasSize<WIRELESS_DEVS_SUPPORT, 3> && HasSize<WIRELESS_DEVS, 9>);
static_assert(HasSize<WIRELESS_DEV_ID, 31> && offsetof(WIRELESS_DEV_ID, WwanGpsCombo) == 28);
static_assert(HasSize<WIRELESS_DEVS_FEATURE, 15> && HasSize<MISC_MOBILE_KBC_BUILT_IN_CONFIG, 6>);
static_assert(HasSize<MISC_MOBILE_KBC_EXTEND_CONFIG, 4> && HasSize<COMMON_BUILT_IN_DEVS, 4>);
static_assert(HasSize<CPU_PWR_MGMT, 2> && HasSize<MISC_MOBILE_KBC_DEV_CONFIG, 3>);
static_assert(HasSize<TURBO_BOOST_ON_DC_CONFIG, 2> && HasSize<FLASH_MEDIA_READER, 2>);
static_assert(HasSize<EX_USB_PORT_CONFIG2, 85>);
static_assert(offsetof(EX_USB_PORT_CONFIG2, RearGroup) == 11 && offsetof(EX_USB_PORT_CONFIG2, LeftGroup) == 22);
static_assert(offsetof(EX_USB_PORT_CONFIG2, RightGroup) == 33 && offsetof(EX_USB_PORT_CONFIG2, TopGroup) == 44);
static_assert(offsetof(EX_USB_PORT_CONFIG2, BottomGroup) == 55 && offsetof(EX_USB_PORT_CONFIG2, DockingPorts) == 66);
static_assert(offsetof(EX_USB_PORT_CONFIG2, ChargingBatteryLimit) == 69);
static_assert(offsetof(EX_USB_PORT_CONFIG2, TypeCChargingFront) == 71);
static_assert(offsetof(EX_USB_PORT_CONFIG2, TypeCChargingBottom) == 76);
static_assert(HasSize<EX_USB_PORT_IMPLEMENTATION2, 30>);
static_assert(offsetof(EX_USB_PORT_IMPLEMENTATION2, DockingSide) == 12);
static_assert(offsetof(EX_USB_PORT_IMPLEMENTATION2, TypeCFront) == 15);
static_assert(offsetof(EX_USB_PORT_IMPLEMENTATION2, TypeCPlainPrompt) == 21);
static_assert(HasSize<SMART_CARD, 3> && HasSize<DRIVE_SLOTS, 12>);
static_assert(HasSize<ME_OPTIONS, 42> && offsetof(ME_OPTIONS, Amt) == 9 && offsetof(ME_OPTIONS, Watchdog) == 11);
static_assert(offsetof(ME_OPTIONS, CiraTimeout) == 19 && offsetof(ME_OPTIONS, UsbRedirection) == 32);
static_assert(HasSize<ELECTRONIC_LABEL, 10>);
static_assert(HasSize<CHIPSET_ADVANCED_SETUP_OPTIONS, 172>);
static_assert(offsetof(CHIPSET_ADVANCED_SETUP_OPTIONS, DynamicVideoMemorySize) == 3);
static_assert(offsetof(CHIPSET_ADVANCED_SETUP_OPTIONS, MmioSizeDecrease) == 11);
static_assert(offsetof(CHIPSET_ADVANCED_SETUP_OPTIONS, DmiLinkAspm) == 25);
static_assert(offsetof(CHIPSET_ADVANCED_SETUP_OPTIONS, PrmrrSize) == 26);
static_assert(offsetof(CHIPSET_ADVANCED_SETUP_OPTIONS, PackageCStateLimit) == 30);
static_assert(offsetof(CHIPSET_ADVANCED_SETUP_OPTIONS, RootPortEnable) == 31);
static_assert(offsetof(CHIPSET_ADVANCED_SETUP_OPTIONS, RootPortGenSpeed) + 23 == 150);
static_assert(offsetof(CHIPSET_ADVANCED_SETUP_OPTIONS, RootPortDmiLinkAspm) == 151);
static_assert(offsetof(CHIPSET_ADVANCED_SETUP_OPTIONS, Gen3SwEqCm) == 152);
static_assert(offsetof(CHIPSET_ADVANCED_SETUP_OPTIONS, Gen3SwEqCp) == 162);
static_assert(HasSize<QZ_HOST_BASE_MAC_ADDRESS, 5> && HasSize<QZ_HBMA_EMBEDDED_LAN_CONFIG, 7>);

} // namespace
