// Booting an option: the number it boots under, BootCurrent, BootNext, ready-to-boot, what the image receives and
// the watchdog around it, the refusals and failures, and secure-boot refusals with their message.
#include "BootFixtures.h"

extern "C" {
#include <Guid/EventGroup.h>
#include <Guid/FactoryDataVariable.h>
#include <Library/PcdLib.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/MessageBox.h>
#include <Protocol/NetworkBootHook.h>
#include <Protocol/PointerMode.h>
#include <Protocol/UiSessionNotify.h>
}

using namespace Fixture;
namespace Variables = Qz::Host::Variables;
namespace Boot      = Qz::Host::Boot;

namespace {

const Bytes Disk     = PciRoot() + Pci(0x17, 0) + Sata(0);
const Bytes Loader   = FilePath(u"\\EFI\\BOOT\\BOOTX64.EFI");
const Bytes DiskFile = Disk + Gpt(1, 0xA1) + Loader + End();

/// What the fake image loader saw, and what it answers.
struct ImageWorld {
  EFI_STATUS                LoadResult      = EFI_SUCCESS;
  EFI_STATUS                StartResult     = EFI_SUCCESS;
  bool                      HandleOnRefusal = true;
  EFI_LOADED_IMAGE_PROTOCOL Loaded{};
  EFI_HANDLE                Image = nullptr;
  unsigned                  Loads = 0, Starts = 0, Unloads = 0;
  Bytes                     LoadedPath;
  Bytes                     Options;
  bool                      ParentCleared = false;
  std::optional<Bytes>      BootCurrentAtStart;
  UINTN                     WatchdogAtStart = 0;
  UINTN                     Watchdog        = 0;
  unsigned                  ReadyToBoot     = 0;
  unsigned                  ReadyAtStart    = 0;
};
ImageWorld *gWorld = nullptr;

EFI_STATUS EFIAPI FakeLoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *Path, VOID *, UINTN, EFI_HANDLE *Out) {
  gWorld->Loads++;
  gWorld->LoadedPath = Of(Path);
  *Out               = nullptr;
  if (EFI_ERROR(gWorld->LoadResult) && !(gWorld->LoadResult == EFI_SECURITY_VIOLATION && gWorld->HandleOnRefusal)) {
    return gWorld->LoadResult;
  }
  gWorld->Loaded.ParentHandle = gImageHandle;
  gWorld->Image               = Boot::Install(gEfiLoadedImageProtocolGuid, &gWorld->Loaded);
  *Out                        = gWorld->Image;
  return gWorld->LoadResult;
}

EFI_STATUS EFIAPI FakeStartImage(EFI_HANDLE Image, UINTN *ExitDataSize, CHAR16 **) {
  gWorld->Starts++;
  EXPECT_EQ(Image, gWorld->Image);
  auto *Start                = static_cast<const UINT8 *>(gWorld->Loaded.LoadOptions);
  gWorld->Options            = Bytes(Start, Start + gWorld->Loaded.LoadOptionsSize);
  gWorld->ParentCleared      = gWorld->Loaded.ParentHandle == nullptr;
  gWorld->BootCurrentAtStart = Variables::Get(u"BootCurrent", gEfiGlobalVariableGuid);
  gWorld->WatchdogAtStart    = gWorld->Watchdog;
  gWorld->ReadyAtStart       = gWorld->ReadyToBoot;
  *ExitDataSize              = 0;
  return gWorld->StartResult;
}

EFI_STATUS EFIAPI FakeUnloadImage(EFI_HANDLE Image) {
  gWorld->Unloads++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeWatchdog(UINTN Timeout, UINT64, UINTN, CHAR16 *) {
  gWorld->Watchdog = Timeout;
  return EFI_SUCCESS;
}

VOID EFIAPI CountReadyToBoot(EFI_EVENT, VOID *) {
  gWorld->ReadyToBoot++;
}

/// Settings that let every kind of option boot.
void StoreOpenSettings() {
  SetRecord(u"QZ_UefiBootOrder", OrderRecord{{}, {}, true}.ToBytes());
  SetRecord(u"QZ_LegacyBootOrder", OrderRecord{{}, {}, true}.ToBytes());
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{1, 0, 0, 0, 1, 1});
}

/// A record the test owns.
struct Record {
  BootManagerLoadOption Option{};
  Record(UINTN Number, const Bytes &Path, const Bytes &Data = {}, UINT32 Attributes = LOAD_OPTION_ACTIVE) {
    LoadOptionTrailer Trailer{TrailerBits::DeviceClassOther, LoadOptionTrailerSignature};
    EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, Number, LoadOptionTypeBoot, Attributes, u"TEST DISK "_s,
                                                 AsPath(Path), Data.empty() ? nullptr : Data.data(),
                                                 static_cast<UINT32>(Data.size()), &Trailer),
              EFI_SUCCESS);
  }
  ~Record() { EfiBootManagerFreeLoadOption(&Option); }
};

class BootRoutineTest : public BootTest {
protected:
  ImageWorld World;

  void SetUp() override {
    BootTest::SetUp();
    gWorld                = &World;
    gBS->LoadImage        = FakeLoadImage;
    gBS->StartImage       = FakeStartImage;
    gBS->UnloadImage      = FakeUnloadImage;
    gBS->SetWatchdogTimer = FakeWatchdog;
    EFI_EVENT Listener    = nullptr;
    ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReadyToBoot, nullptr, &gEfiEventReadyToBootGuid,
                                 &Listener),
              EFI_SUCCESS);
    StoreOpenSettings();
    Qz::Host::Files::Put(DiskFile, Bytes{'M', 'Z', 0x90, 0});
  }
  void TearDown() override {
    gWorld = nullptr;
    BootTest::TearDown();
  }
};

TEST_F(BootRoutineTest, UnstoredOptionBootsUnderTheLowestFreeNumberWithItsOwnDataOnly) {
  SetBootOption(0, LoadOption(1, u"Other", PciRoot() + Pci(0x1F, 2) + End()));
  SetOrder(u"BootOrder", {0});
  Variables::Set(u"BootNext", gEfiGlobalVariableGuid, Order({1}));
  Record Unstored(LoadOptionNumberUnassigned, DiskFile, Bytes(16, 0x4E));

  EfiBootManagerBoot(&Unstored.Option);

  EXPECT_EQ(Unstored.Option.Status, EFI_SUCCESS);
  EXPECT_EQ(Unstored.Option.OptionNumber, LoadOptionNumberUnassigned) << "the record keeps its own number";
  // 0 is in BootOrder and BootNext names 1.
  auto Stored = Variables::Get(u"Boot0002", gEfiGlobalVariableGuid);
  ASSERT_TRUE(Stored.has_value());
  EXPECT_EQ(*Stored, LoadOption(1, u"TEST DISK ", DiskFile, Bytes(16, 0x4E), true, TrailerBits::DeviceClassOther));
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0});
  ASSERT_TRUE(World.BootCurrentAtStart.has_value());
  EXPECT_EQ(*World.BootCurrentAtStart, Order({2}));
  EXPECT_EQ(Variables::AttributesOf(u"BootCurrent", gEfiGlobalVariableGuid), std::nullopt)
      << "BootCurrent is deleted when the image returns";
  EXPECT_EQ(World.Options, Bytes(16, 0x4E)) << "the trailer never reaches the image";
  EXPECT_TRUE(World.ParentCleared);
  EXPECT_EQ(World.LoadedPath, DiskFile);
  EXPECT_EQ(World.WatchdogAtStart, 300u);
  EXPECT_EQ(World.Watchdog, 0u);
  EXPECT_EQ(World.ReadyAtStart, 1u) << "ready-to-boot is signalled once, before the image starts";
  EXPECT_EQ(World.ReadyToBoot, 1u);
}

TEST_F(BootRoutineTest, StoredOptionBootsUnderItsNumber) {
  SetBootOption(5, LoadOption(1, u"TEST DISK ", DiskFile, {}, true, TrailerBits::DeviceClassOther));
  SetOrder(u"BootOrder", {5});
  Record Stored(5, DiskFile);

  EfiBootManagerBoot(&Stored.Option);

  EXPECT_EQ(Stored.Option.Status, EFI_SUCCESS);
  EXPECT_EQ(*World.BootCurrentAtStart, Order({5}));
  EXPECT_FALSE(Variables::Get(u"Boot0000", gEfiGlobalVariableGuid).has_value()) << "no second copy is written";
  EXPECT_EQ(World.Options, Bytes{});
}

TEST_F(BootRoutineTest, BootNextGoesEvenWhenTheLoadFails) {
  SetBootOption(3, LoadOption(1, u"TEST DISK ", DiskFile, {}, true, TrailerBits::DeviceClassOther));
  Variables::Set(u"BootNext", gEfiGlobalVariableGuid, Order({3}));
  Record Next(3, DiskFile);
  Next.Option.BootNext = TRUE;
  World.LoadResult     = EFI_LOAD_ERROR;

  EfiBootManagerBoot(&Next.Option);

  EXPECT_EQ(Next.Option.Status, EFI_LOAD_ERROR);
  EXPECT_FALSE(Variables::Get(u"BootNext", gEfiGlobalVariableGuid).has_value());
  EXPECT_EQ(Variables::Get(u"BootCurrent", gEfiGlobalVariableGuid), Order({3})) << "a load failure leaves it set";
  EXPECT_EQ(World.Starts, 0u);
  const auto &Reported = Qz::Host::StatusCodes::Reported();
  ASSERT_FALSE(Reported.empty());
  EXPECT_EQ(Reported.back().Value, 0x03051002u);
  EXPECT_EQ(Reported.back().Type, EFI_ERROR_CODE | EFI_ERROR_MINOR);
}

TEST_F(BootRoutineTest, RefusalsAndFailuresEndInTheirStatus) {
  struct Case {
    const char *What;
    Bytes       Path;
    bool        Settings;
    EFI_STATUS  Start;
    EFI_STATUS  Expected;
    unsigned    Loads;
  };
  const Case Cases[] = {
      {"policy without settings", DiskFile, false, EFI_SUCCESS, EFI_UNSUPPORTED, 0},
      {"no file behind the path", Disk + Gpt(1, 0xA1) + FilePath(u"\\none.efi") + End(), true, EFI_SUCCESS,
       EFI_NOT_FOUND, 0},
      {"BBS-type node that is no BBS entry", Node(BBS_DEVICE_PATH, 2, Bytes(4, 0)) + Disk + End(), true, EFI_SUCCESS,
       EFI_UNSUPPORTED, 0},
      {"legacy option without the legacy layer", Bbs(2) + PciRoot() + Pci(0x17, 0) + End(), true, EFI_SUCCESS,
       EFI_UNSUPPORTED, 0},
      {"image fails", DiskFile, true, EFI_ABORTED, EFI_ABORTED, 1},
  };
  for (const Case &Given : Cases) {
    SCOPED_TRACE(Given.What);
    if (!Given.Settings) {
      Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, {});
      FreeBootOrderSettings();
    } else {
      StoreOpenSettings();
      FreeBootOrderSettings();
    }
    World.Loads       = 0;
    World.StartResult = Given.Start;
    Record Attempt(LoadOptionNumberUnassigned, Given.Path, Given.Path[0] == BBS_DEVICE_PATH ? Bytes{2, 0} : Bytes{});
    EfiBootManagerBoot(&Attempt.Option);
    EXPECT_EQ(Attempt.Option.Status, Given.Expected);
    EXPECT_EQ(World.Loads, Given.Loads);
  }
  EXPECT_FALSE(Variables::Get(u"BootCurrent", gEfiGlobalVariableGuid).has_value())
      << "the last case failed in StartImage, which deletes it";
  EFI_DEVICE_PATH_PROTOCOL *NoPath = nullptr;
  Record                    Empty(LoadOptionNumberUnassigned, DiskFile);
  std::swap(Empty.Option.FilePath, NoPath);
  EfiBootManagerBoot(&Empty.Option);
  EXPECT_EQ(Empty.Option.Status, EFI_INVALID_PARAMETER);
  std::swap(Empty.Option.FilePath, NoPath);
  EfiBootManagerBoot(nullptr);
}

EFI_STATUS LegacyStatus = EFI_SUCCESS;
unsigned   LegacyCalls  = 0;
EFI_STATUS LegacyHook(BootManagerLoadOption *Option) {
  LegacyCalls++;
  Option->Status = LegacyStatus;
  return LegacyStatus;
}

TEST_F(BootRoutineTest, LegacyOptionGoesToTheLegacyLayerWithoutWatchdogOrImage) {
  const Bytes Path = Bbs(2) + PciRoot() + Pci(0x17, 0) + End();
  Record      Legacy(LoadOptionNumberUnassigned, Path, Bytes{2, 0});
  auto        Saved = gBmLegacyBootHook;
  gBmLegacyBootHook = LegacyHook;
  LegacyCalls       = 0;
  LegacyStatus      = EFI_DEVICE_ERROR;

  EfiBootManagerBoot(&Legacy.Option);
  gBmLegacyBootHook = Saved;

  EXPECT_EQ(LegacyCalls, 1u);
  EXPECT_EQ(Legacy.Option.Status, EFI_DEVICE_ERROR);
  EXPECT_EQ(World.Loads, 0u);
  EXPECT_EQ(World.Watchdog, 0u);
  EXPECT_EQ(World.ReadyToBoot, 1u);
  EXPECT_EQ(Variables::Get(u"BootCurrent", gEfiGlobalVariableGuid), Order({0})) << "the legacy path keeps it";
}

TEST_F(BootRoutineTest, FirmwareVolumeApplicationSignalsNoReadyToBoot) {
  const Bytes Volume = PciRoot() + Node(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, Bytes(20, 0));
  const Bytes App    = Volume + Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, Bytes(16, 0x33)) + End();
  const Bytes Bare   = Volume + End();
  static int  Fv     = 0;
  PathHandle(Bare, &gEfiFirmwareVolume2ProtocolGuid, &Fv);
  Qz::Host::Files::Put(App, Bytes{'M', 'Z'});
  Record Menu(LoadOptionNumberUnassigned, App, {}, LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP);

  EfiBootManagerBoot(&Menu.Option);

  EXPECT_EQ(Menu.Option.Status, EFI_SUCCESS);
  EXPECT_EQ(World.Starts, 1u);
  EXPECT_EQ(World.ReadyToBoot, 0u);
}

TEST_F(BootRoutineTest, FailedWriteOfTheNewNumberBootsNothingAndLosesNothing) {
  const Bytes Kept = LoadOption(1, u"Kept", PciRoot() + Pci(0x1F, 2) + End());
  SetBootOption(0, Kept);
  // A damaged option in the order is read past, not trusted.
  SetBootOption(1, Bytes{1, 0, 0, 0, 0xFF, 0x7F, 'x', 0});
  SetOrder(u"BootOrder", {0, 1});
  Record Unstored(LoadOptionNumberUnassigned, DiskFile);
  Variables::FailWrites(EFI_WRITE_PROTECTED);

  EfiBootManagerBoot(&Unstored.Option);
  Variables::FailWrites(EFI_SUCCESS);

  EXPECT_EQ(Unstored.Option.Status, EFI_WRITE_PROTECTED);
  EXPECT_EQ(World.Loads, 0u);
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{0, 1}));
  EXPECT_EQ(Variables::Get(u"Boot0000", gEfiGlobalVariableGuid), Kept);
  EXPECT_FALSE(Variables::Get(u"Boot0002", gEfiGlobalVariableGuid).has_value());
}

// --- Secure boot ----------------------------------------------------------------------------------------------

struct BoxWorld {
  unsigned                 Shown = 0, Begins = 0, Ends = 0;
  std::string              Title;
  std::vector<std::string> Lines;
  EFI_INPUT_KEY            Key{};
};
BoxWorld *gBox = nullptr;

EFI_STATUS EFIAPI FakeShow(const CHAR16 *Title, const CHAR16 **Lines, UINTN Count, const EFI_INPUT_KEY *Keys,
                           UINTN KeyCount, BOOLEAN, VOID *, UINT16 *Result, BOOLEAN) {
  gBox->Shown++;
  gBox->Title = Text(Title);
  for (UINTN Index = 0; Index < Count; Index++) {
    gBox->Lines.push_back(Text(Lines[Index]));
  }
  EXPECT_EQ(KeyCount, 1u);
  gBox->Key = Keys[0];
  *Result   = 0;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeBegin(const EFI_GUID *) {
  gBox->Begins++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeEnd(const EFI_GUID *) {
  gBox->Ends++;
  EXPECT_EQ(gBox->Shown, 1u);
  return EFI_SUCCESS;
}

TEST_F(BootRoutineTest, RefusedImageIsUnloadedAndTheMessageShowsOnlyWithSecureBootOn) {
  BoxWorld Box;
  gBox = &Box;
  MESSAGE_BOX_PROTOCOL       Protocol{FakeShow};
  UI_SESSION_NOTIFY_PROTOCOL Session{FakeBegin, FakeEnd};
  Boot::Install(gMessageBoxProtocolGuid, &Protocol);
  Boot::Install(gUiSessionNotifyProtocolGuid, &Session);
  World.LoadResult = EFI_SECURITY_VIOLATION;

  for (UINT8 SecureBoot : {0, 1}) {
    SCOPED_TRACE(SecureBoot);
    Variables::Set(u"SecureBoot", gEfiGlobalVariableGuid, Bytes{SecureBoot});
    Record Unsigned(LoadOptionNumberUnassigned, DiskFile);
    EfiBootManagerBoot(&Unsigned.Option);
    EXPECT_EQ(Unsigned.Option.Status, EFI_SECURITY_VIOLATION);
    EXPECT_EQ(Box.Shown, SecureBoot);
  }
  EXPECT_EQ(World.Unloads, 2u) << "a refused image must not stay loaded";
  EXPECT_EQ(World.Starts, 0u);
  EXPECT_EQ(Box.Title, "Secure Boot");
  EXPECT_EQ(Box.Lines, (std::vector<std::string>{"Selected boot image did not authenticate.",
                                                 "Please press enter to attempt boot to next device."}));
  EXPECT_EQ(Box.Key.UnicodeChar, 0x0D);
  EXPECT_EQ(Box.Begins, 1u);
  EXPECT_EQ(Box.Ends, 1u);
  gBox = nullptr;
}

} // namespace

namespace {

unsigned          gHookCalls = 0, gClears = 0;
EFI_STATUS EFIAPI CountHook() {
  gHookCalls++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CountClear(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) {
  gClears++;
  return gClears == 3 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

TEST_F(BootRoutineTest, NetworkOptionCallsTheHookAndTheScreenIsClearedAroundTheBoot) {
  NETWORK_BOOT_HOOK_PROTOCOL      Hook{CountHook};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Out{};
  Out.ClearScreen = CountClear;
  gST->ConOut     = &Out;
  gHookCalls = gClears = 0;
  Boot::Install(gNetworkBootHookProtocolGuid, &Hook);
  const Bytes Net = PciRoot() + Pci(0x1F, 6) + Mac() + Ipv4() + End();
  Record      Network(LoadOptionNumberUnassigned, Net);

  EXPECT_EQ(BmBootLoadOption(&Network.Option), EFI_SUCCESS);
  EXPECT_EQ(gHookCalls, 1u);
  EXPECT_EQ(gClears, 2u);
  EXPECT_EQ(Network.Option.Status, EFI_NOT_FOUND) << "nothing answers on the network here";

  Record Disk(LoadOptionNumberUnassigned, DiskFile);
  EXPECT_EQ(BmBootLoadOption(&Disk.Option), EFI_DEVICE_ERROR) << "the result is the last ClearScreen's";
  EXPECT_EQ(Disk.Option.Status, EFI_SUCCESS);
  EXPECT_EQ(gHookCalls, 1u) << "only network options call the hook";

  // Without a console the option still boots.
  gST->ConOut = nullptr;
  Record Headless(LoadOptionNumberUnassigned, DiskFile);
  BmBootLoadOption(&Headless.Option);
  EXPECT_EQ(Headless.Option.Status, EFI_SUCCESS);
}

} // namespace

namespace {

UINT32            gPointerMode = POINTER_MODE_TOUCH;
EFI_STATUS EFIAPI GetMode(UINT32 *Mode) {
  *Mode = gPointerMode;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetMode(UINT32 *Mode) {
  gPointerMode = *Mode;
  return EFI_SUCCESS;
}
// The platform library keeps the first pointer-mode protocol it finds, so there is one for the whole program.
POINTER_MODE_PROTOCOL gPointerModes{GetMode, SetMode};

struct EncryptedDisk {
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  EFI_BLOCK_IO_MEDIA    Media{};
  Bytes                 Mbr = Bytes(512, 0), Volume = Bytes(512, 0);
  EncryptedDisk() {
    BlockIo.Media      = &Media;
    BlockIo.ReadBlocks = Read;
    Media.BlockSize    = 512;
    UINT32 Start       = 2048;
    std::memcpy(Mbr.data() + 446 + 8, &Start, 4);
    std::memcpy(Volume.data() + 3, "-FVE-FS-", 8);
  }
  static EFI_STATUS EFIAPI Read(EFI_BLOCK_IO_PROTOCOL *This, UINT32, EFI_LBA Lba, UINTN Size, VOID *Buffer) {
    auto &Disk = *reinterpret_cast<EncryptedDisk *>(This);
    std::memcpy(Buffer, (Lba == 2048 ? Disk.Volume : Disk.Mbr).data(), Size);
    return EFI_SUCCESS;
  }
};

UINT32            gModeAtStart = 0;
EFI_STATUS EFIAPI StartAndLookAtThePointer(EFI_HANDLE Image, UINTN *ExitDataSize, CHAR16 **ExitData) {
  gModeAtStart = gPointerMode;
  return FakeStartImage(Image, ExitDataSize, ExitData);
}

TEST_F(BootRoutineTest, EncryptedVolumeLoaderStartsInMouseOnlyPointerMode) {
  EncryptedDisk Encrypted;
  const Bytes   DiskPath = Disk + End();
  PathHandle(DiskPath, &gEfiBlockIoProtocolGuid, &Encrypted.BlockIo);
  Boot::Install(gPointerModeProtocolGuid, &gPointerModes);
  Bytes Flags(24, 0);
  Flags[19] = 1;
  Variables::Set(u"FactoryConfigFlags", gFactoryDataVariableGuid, Flags);
  PcdSetBoolS(PcdBitLockerPointerModeSwitch, TRUE);
  gBS->StartImage = StartAndLookAtThePointer;
  gPointerMode    = POINTER_MODE_TOUCH;
  Record Loader(LoadOptionNumberUnassigned, DiskFile);

  EfiBootManagerBoot(&Loader.Option);
  EXPECT_EQ(Loader.Option.Status, EFI_SUCCESS);
  EXPECT_EQ(gModeAtStart, static_cast<UINT32>(POINTER_MODE_MOUSE_ONLY));
  EXPECT_EQ(gPointerMode, static_cast<UINT32>(POINTER_MODE_TOUCH)) << "put back when the loader returns";

  Encrypted.Volume[32] = 1; // no longer an encrypted volume
  EfiBootManagerBoot(&Loader.Option);
  EXPECT_EQ(gModeAtStart, static_cast<UINT32>(POINTER_MODE_TOUCH));
}

} // namespace
