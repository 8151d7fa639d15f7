// The boot policy of the setup settings: the boot-type switches, the per-entry switches of the order records,
// USB storage and CD-ROM boot, the never-boot bit, and settings that are missing or damaged.
#include "BootFixtures.h"

using namespace Fixture;
namespace Variables = Qz::Host::Variables;

namespace {

const Bytes DiskPath   = PciRoot() + Pci(0x17, 0) + Sata(0) + End();
const Bytes StickPath  = PciRoot() + Pci(0x14, 0) + Usb(3) + End();
const Bytes CdPath     = PciRoot() + Pci(0x17, 0) + Sata(1) + End();
const Bytes NetPath    = PciRoot() + Pci(0x1F, 6) + Mac() + Ipv4() + End();
const Bytes LegacyDisk = Bbs(2) + PciRoot() + Pci(0x17, 0) + End();
const Bytes LegacyNet  = Bbs(6) + PciRoot() + Pci(0x1C, 0) + End();
const Bytes LegacyCd   = Bbs(3) + PciRoot() + Pci(0x17, 0) + End();

struct Settings {
  bool                                 UefiOn = true, LegacyOn = true;
  UINT8                                Cd = 1, Usb = 1;
  std::vector<std::pair<UINT16, bool>> UefiEntries, LegacyEntries;

  void Store() const {
    SetRecord(u"QZ_UefiBootOrder", OrderRecord{UefiEntries, {}, UefiOn}.ToBytes());
    SetRecord(u"QZ_LegacyBootOrder", OrderRecord{LegacyEntries, {}, LegacyOn}.ToBytes());
    Qz::Host::Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{1, 0, 0, 0, Cd, Usb});
  }
};

class Option {
public:
  Option(UINTN Number, const Bytes &Path, UINT32 TrailerAttributes = TrailerBits::DeviceClassOther,
         UINT32 Attributes = LOAD_OPTION_ACTIVE, Bytes Data = {}) {
    LoadOptionTrailer Trailer{TrailerAttributes, LoadOptionTrailerSignature};
    EXPECT_EQ(EfiBootManagerInitializeLoadOption(&mOption, Number, 0, Attributes, u"Option"_s, AsPath(Path),
                                                 Data.empty() ? nullptr : Data.data(), static_cast<UINT32>(Data.size()),
                                                 &Trailer),
              EFI_SUCCESS);
  }
  ~Option() { EfiBootManagerFreeLoadOption(&mOption); }
  const BootManagerLoadOption *operator&() const { return &mOption; }
  BootManagerLoadOption       &Record() { return mOption; }

private:
  BootManagerLoadOption mOption{};
};

class BootPolicyTest : public BootTest {};

TEST_F(BootPolicyTest, SettingsDecideWhatMayBoot) {
  constexpr UINT32 Removable = TrailerBits::DeviceClassRemovable;
  struct Case {
    const char *What;
    Settings    Given;
    Bytes       Path;
    UINT32      Trailer;
    Bytes       Data;
    UINT32      Attributes;
    bool        Allowed;
  };
  Settings Defaults;
  Settings UefiOff       = Defaults;
  UefiOff.UefiOn         = false;
  Settings LegacyOff     = Defaults;
  LegacyOff.LegacyOn     = false;
  Settings NoCd          = Defaults;
  NoCd.Cd                = 0;
  Settings NoUsb         = Defaults;
  NoUsb.Usb              = 0;
  Settings Disabled      = Defaults;
  Disabled.UefiEntries   = {{1, true}, {7, false}};
  Disabled.LegacyEntries = {{7, false}};
  const Bytes UsbIndex{0x13, 0};
  const Case  Cases[] = {
       {"fixed disk", Defaults, DiskPath, TrailerBits::DeviceClassOther, {}, 1, true},
       {"UEFI boot off", UefiOff, DiskPath, TrailerBits::DeviceClassOther, {}, 1, false},
       {"UEFI boot off, legacy disk", UefiOff, LegacyDisk, 16, {2, 0}, 1, true},
       {"legacy boot off", LegacyOff, LegacyDisk, 16, {2, 0}, 1, false},
       {"UEFI boot off, application", UefiOff, DiskPath, 16, {}, LOAD_OPTION_CATEGORY_APP | 1, true},
       {"entry switched off", Disabled, DiskPath, 16, {}, 1, false},
       {"legacy entry switched off", Disabled, LegacyDisk, 16, {2, 0}, 1, false},
       {"USB stick", Defaults, StickPath, Removable, {}, 1, true},
       {"USB stick, USB storage off", NoUsb, StickPath, Removable, {}, 1, false},
       {"legacy USB entry, USB storage off", NoUsb, LegacyDisk, 16, UsbIndex, 1, false},
       {"legacy entry with one byte of data", NoUsb, LegacyDisk, 16, {0x13}, 1, true},
       {"CD, CD-ROM boot off", NoCd, CdPath, Removable, {}, 1, false},
       {"CD", Defaults, CdPath, Removable, {}, 1, true},
       {"removable network path, CD-ROM boot off", NoCd, NetPath, Removable, {}, 1, true},
       {"legacy network, CD-ROM boot off", NoCd, LegacyNet, Removable, {3, 0}, 1, true},
       {"legacy CD, CD-ROM boot off", NoCd, LegacyCd, Removable, {4, 0}, 1, false},
       {"never boot", Defaults, DiskPath, 16 | TrailerBits::NeverBoot, {}, 1, false},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    Each.Given.Store();
    FreeBootOrderSettings();
    Option Tested(7, Each.Path, Each.Trailer, Each.Attributes, Each.Data);
    EXPECT_EQ(IsBootOptionAllowed(&Tested) != FALSE, Each.Allowed);
  }
  EXPECT_FALSE(IsBootOptionAllowed(nullptr));
}

TEST_F(BootPolicyTest, UnreadableSettingsRefuseAllButApplications) {
  Settings Given;
  Given.Store();
  Bytes Short = OrderRecord{}.ToBytes();
  Short.resize(103);
  Bytes Overfull = OrderRecord{}.ToBytes();
  Overfull[0]    = 26;
  struct Case {
    const char    *What;
    std::u16string Name;
    Bytes          Value;
  };
  const Case Cases[] = {
      {"short UEFI record", u"QZ_UefiBootOrder", Short},
      {"legacy record with too many entries", u"QZ_LegacyBootOrder", Overfull},
      {"short boot options", u"QZ_BootOptions", Bytes{1, 0, 0, 0, 1}},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    Given.Store();
    SetRecord(Each.Name, Each.Value);
    FreeBootOrderSettings();
    Option Disk(1, DiskPath);
    Option App(2, DiskPath, 16, LOAD_OPTION_CATEGORY_APP | LOAD_OPTION_ACTIVE);
    EXPECT_FALSE(LoadBootOrderSettings());
    EXPECT_FALSE(IsBootOptionAllowed(&Disk));
    EXPECT_TRUE(IsBootOptionAllowed(&App));
    EXPECT_FALSE(gBootSettings.Loaded);
    EXPECT_EQ(gBootSettings.UefiOrder, nullptr);
  }
  // A missing record on a machine without legacy boot refuses UEFI options too.
  Given.Store();
  Variables::Set(u"QZ_LegacyBootOrder", gSetupVariableGuid, {});
  FreeBootOrderSettings();
  Option Disk(1, DiskPath);
  EXPECT_FALSE(IsBootOptionAllowed(&Disk));
}

TEST_F(BootPolicyTest, CacheIsKeptUntilReloaded) {
  Settings Given;
  Given.UefiEntries = {{1, true}};
  Given.Store();
  Option Disk(1, DiskPath);
  EXPECT_TRUE(IsBootOptionAllowed(&Disk));
  unsigned Reads = Variables::Reads(u"QZ_UefiBootOrder", gSetupVariableGuid);

  Given.UefiEntries = {{1, false}};
  Given.Store();
  EXPECT_TRUE(IsBootOptionAllowed(&Disk)); // the copy of the first question still holds
  EXPECT_EQ(Variables::Reads(u"QZ_UefiBootOrder", gSetupVariableGuid), Reads);
  EXPECT_TRUE(LoadBootOrderSettings(TRUE));
  EXPECT_FALSE(IsBootOptionAllowed(&Disk));
}

TEST_F(BootPolicyTest, UnassignedNumberMatchesNoEntry) {
  Settings Given;
  Given.UefiEntries = {{0, false}};
  Given.Store();
  Option Unstored(LoadOptionNumberUnassigned, DiskPath);
  EXPECT_FALSE(IsBootOptionDisabled(&Unstored));
  Option Zero(0, DiskPath);
  EXPECT_TRUE(IsBootOptionDisabled(&Zero));
}

TEST_F(BootPolicyTest, KindsOfPath) {
  Option Stick(1, StickPath);
  Option Net(2, NetPath);
  Option Disk(3, DiskPath);
  Option LegacyUsb(4, LegacyDisk, 16, 1, {0x12, 0});
  Option LegacyShort(5, LegacyDisk, 16, 1, {0x12});
  EXPECT_TRUE(IsUsbBootOption(&Stick));
  EXPECT_FALSE(IsUsbBootOption(&Disk));
  EXPECT_TRUE(IsUsbBootOption(&LegacyUsb));
  EXPECT_FALSE(IsUsbBootOption(&LegacyShort));
  EXPECT_TRUE(IsNetworkDevicePath(&Net));
  EXPECT_FALSE(IsNetworkDevicePath(&Disk));
  // Only the last node counts.
  Option NetThenFile(6, PciRoot() + Ipv4() + FilePath(u"x") + End());
  EXPECT_FALSE(IsNetworkDevicePath(&NetThenFile));
}

TEST_F(BootPolicyTest, NetworkBootNeedsItsByte) {
  EXPECT_FALSE(IsNetworkBootEnabled());
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{1});
  EXPECT_TRUE(IsNetworkBootEnabled());
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{2, 0, 0, 0, 0, 0});
  EXPECT_FALSE(IsNetworkBootEnabled());
}

} // namespace
