// The stand-ins behave as the firmware does where product code can tell the difference: variable sizes and
// attributes, protocol notifications and their registration keys, task priority levels, language choice, CMOS.
#include "Host.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
}

#include <Cpp/Support.h>

using namespace Qz;

namespace {

EFI_GUID Vendor   = {0x0B5E7A10, 0x2C3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
EFI_GUID Protocol = {0x1C6F8B21, 0x3D4E, 0x4F60, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

TEST(VariableStore, FollowsTheSizeAndAttributeRules) {
  UINT8 Data[4] = {1, 2, 3, 4};
  ASSERT_EQ(gRT->SetVariable(u"V"_s, &Vendor, Host::Variables::NvBsRt, sizeof Data, Data), EFI_SUCCESS);

  UINTN  Size       = 2;
  UINT8  Buffer[4]  = {};
  UINT32 Attributes = 0;
  // The failed call writes the needed size, 4, into Size, and the next call relies on it to
  // succeed with the same buffer.
  EXPECT_EQ(gRT->GetVariable(u"V"_s, &Vendor, &Attributes, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 4U);
  EXPECT_EQ(gRT->GetVariable(u"V"_s, &Vendor, &Attributes, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Buffer[3], 4);
  EXPECT_EQ(Attributes, Host::Variables::NvBsRt);
  EXPECT_EQ(gRT->GetVariable(u"V"_s, &Protocol, nullptr, &Size, Buffer), EFI_NOT_FOUND);

  // Runtime access needs boot-service access; an existing variable keeps its attributes.
  EXPECT_EQ(gRT->SetVariable(u"W"_s, &Vendor, EFI_VARIABLE_RUNTIME_ACCESS, 1, Data), EFI_INVALID_PARAMETER);
  // One byte is not a deletion, so the changed attributes are what gets this refused.
  EXPECT_EQ(gRT->SetVariable(u"V"_s, &Vendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, Data), EFI_INVALID_PARAMETER);

  Host::Variables::FailWrites(EFI_WRITE_PROTECTED);
  EXPECT_EQ(gRT->SetVariable(u"V"_s, &Vendor, Host::Variables::NvBsRt, 1, Data), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Host::Variables::Get(u"V", Vendor)->size(), 4U);
  Host::Variables::FailWrites(EFI_SUCCESS);

  EXPECT_EQ(gRT->SetVariable(u"V"_s, &Vendor, Host::Variables::NvBsRt, 0, nullptr), EFI_SUCCESS); // deletes
  EXPECT_FALSE(Host::Variables::Get(u"V", Vendor));
  EXPECT_EQ(gRT->SetVariable(u"V"_s, &Vendor, Host::Variables::NvBsRt, 0, nullptr), EFI_NOT_FOUND);
}

struct NotifyLog {
  std::vector<void *>  Seen;
  void                *Registration = nullptr;
  std::vector<EFI_TPL> Levels;
};

VOID EFIAPI CollectNew(IN EFI_EVENT, IN VOID *Context) {
  auto *Log = static_cast<NotifyLog *>(Context);
  // RaiseTPL returns the level it replaces, which is how the callback learns the level it runs at;
  // that level is restored at once.
  Log->Levels.push_back(gBS->RaiseTPL(TPL_HIGH_LEVEL));
  gBS->RestoreTPL(Log->Levels.back());
  void *Interface = nullptr;
  // With a registration key, each successful call yields the next interface not yet reported, so
  // the loop drains whatever is new and stops at the first error.
  while (!EFI_ERROR(gBS->LocateProtocol(&Protocol, Log->Registration, &Interface))) {
    Log->Seen.push_back(Interface);
  }
}

TEST(ProtocolNotify, EachNewInterfaceIsReturnedOnceThroughTheRegistration) {
  int       Before = 0, First = 0, Second = 0;
  NotifyLog Log;
  Host::Boot::Install(Protocol, &Before); // installed before the registration: not reported
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CollectNew, &Log, &Event), EFI_SUCCESS);
  ASSERT_EQ(gBS->RegisterProtocolNotify(&Protocol, Event, &Log.Registration), EFI_SUCCESS);

  Host::Boot::Install(Protocol, &First);
  Host::Boot::Install(Protocol, &Second);
  EXPECT_EQ(Log.Seen, (std::vector<void *>{&First, &Second}));
  EXPECT_EQ(Log.Levels, (std::vector<EFI_TPL>{TPL_CALLBACK, TPL_CALLBACK}));

  // A plain LocateProtocol finds the first interface installed.
  void *Interface = nullptr;
  EXPECT_EQ(gBS->LocateProtocol(&Protocol, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Before);

  gBS->CloseEvent(Event);
  int Third = 0;
  Host::Boot::Install(Protocol, &Third);
  EXPECT_EQ(Log.Seen.size(), 2U); // a closed event is not signalled
}

TEST(ProtocolNotify, WaitsWhileTheLevelIsRaised) {
  int       Interface = 0;
  NotifyLog Log;
  EFI_EVENT Event = nullptr;
  gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CollectNew, &Log, &Event);
  gBS->RegisterProtocolNotify(&Protocol, Event, &Log.Registration);

  // TPL_NOTIFY is above TPL_CALLBACK, so the callback stays pending through the install and runs
  // inside RestoreTPL, before the last check.
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  Host::Boot::Install(Protocol, &Interface);
  EXPECT_TRUE(Log.Seen.empty());
  gBS->RestoreTPL(Old);
  EXPECT_EQ(Log.Seen, (std::vector<void *>{&Interface}));
}

TEST(ProtocolDatabase, HandlesLoseProtocolsAndVanishWhenEmpty) {
  int        A = 0, B = 0;
  EFI_HANDLE Handle = Host::Boot::Install(Protocol, &A);
  // A handle holds at most one interface per protocol GUID, and removal must name the interface
  // that is installed, so &B is refused both times.
  EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, &Protocol, EFI_NATIVE_INTERFACE, &B), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->UninstallProtocolInterface(Handle, &Protocol, &B), EFI_NOT_FOUND);
  Host::Boot::Uninstall(Handle, Protocol, &A);
  void *Interface = nullptr;
  // Removing its only protocol ended the handle itself, hence an invalid parameter and not an
  // unsupported protocol.
  EXPECT_EQ(gBS->HandleProtocol(Handle, &Protocol, &Interface), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->LocateProtocol(&Protocol, nullptr, &Interface), EFI_NOT_FOUND);
}

TEST(HiiStrings, TheLanguageAskedForThenThePlatformLanguageThenTheFirst) {
  EFI_HII_HANDLE Handle = Host::Hii::NewHandle();
  Host::Hii::AddString(Handle, "en", 1, u"English");
  Host::Hii::AddString(Handle, "fr-FR", 1, u"Francais");
  Host::Hii::AddString(Handle, "de-DE", 1, u"Deutsch");
  struct Case {
    const char *Asked;
    std::string Platform;
    const char *Expected;
  };
  // English is stored as "en", so asking for en-US finds it ahead of the platform's fr-FR. Nothing
  // matches ja-JP, so the platform language decides; with no request and an empty platform
  // language, the first string added wins.
  const Case Cases[] = {
      {"de-DE", "fr-FR", "Deutsch"},  {nullptr, "fr-FR", "Francais"}, {"en-US", "fr-FR", "English"},
      {"ja-JP", "fr-FR", "Francais"}, {nullptr, "", "English"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Expected);
    // PlatformLang is stored as 8-bit characters with a terminator, so the empty case is a single
    // zero byte and not a missing variable.
    std::vector<UINT8> Lang(C.Platform.begin(), C.Platform.end());
    Lang.push_back(0);
    Host::Variables::Set(u"PlatformLang", gEfiGlobalVariableGuid, Lang);
    EFI_STRING Text = HiiGetString(Handle, 1, C.Asked);
    EXPECT_EQ(Host::Narrow(Text), C.Expected);
    FreePool(Text);
  }
}

TEST(Cmos, TheIndexPortSelectsTheByteOfItsOwnBank) {
  // Both banks use index 0x10 with different values, so a mix-up of banks shows.
  Host::Io::Cmos(0x72, 0x10) = 0xA5;
  Host::Io::Cmos(0x70, 0x10) = 0x5A;
  IoWrite8(0x72, 0x10);
  EXPECT_EQ(IoRead8(0x73), 0xA5);
  IoWrite8(0x70, 0x90); // bit 7 masks NMIs and is not part of the index
  EXPECT_EQ(IoRead8(0x71), 0x5A);
  // The 0x72 bank still has index 0x10 selected, as the write to 0x70 changed only the other bank.
  IoWrite8(0x73, 0x11);
  EXPECT_EQ(Host::Io::Cmos(0x72, 0x10), 0x11);
  EXPECT_EQ(IoRead8(0x80), 0xFF); // nobody serves it
}

TEST(Pcds, StartEveryTestAtTheirDeclaredDefaults) {
  // ResetAll runs before every test; a value set by one test is not seen by the next.
  for (int Run = 0; Run < 2; Run++) {
    // Plays the boundary between two tests: the second pass fails its first check if the TRUE set
    // by the first pass survives.
    Host::ResetAll();
    EXPECT_FALSE(PcdGetBool(PcdUsbHostControllersConnected));
    EXPECT_EQ(PcdSetBoolS(PcdUsbHostControllersConnected, TRUE), RETURN_SUCCESS);
    EXPECT_TRUE(PcdGetBool(PcdUsbHostControllersConnected));
  }
  EXPECT_EQ(PcdGet32(PcdMaximumUnicodeStringLength), 1000000U); // a fixed PCD at its declared value
}

} // namespace

// EDK II's own libraries work in this build: variable arguments across the firmware calling convention, 16-bit
// strings, and device-path nodes, which are packed and unaligned.
namespace {

TEST(Edk2Libraries, PrintFormatsAcrossTheFirmwareCallingConvention) {
  CHAR16 Buffer[64];
  // %s takes a 16-bit string and %a an 8-bit one; the l in %lx is needed for the 64-bit value. The
  // double hyphen in the result is the separator followed by the sign of -5.
  UnicodeSPrint(Buffer, sizeof Buffer, u"%s-%a-%d-%x-%lx"_s, u"Boot"_s, "0001", -5, 0xBEEFU, 0x123456789ULL);
  EXPECT_EQ(Host::Narrow(Buffer), "Boot-0001--5-BEEF-123456789");
}

TEST(Edk2Libraries, DevicePathsRoundTripThroughText) {
  EFI_DEVICE_PATH_PROTOCOL *Path = ConvertTextToDevicePath(u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)"_s);
  ASSERT_NE(Path, nullptr);
  // The last term is the end node, a bare header that closes the path.
  EXPECT_EQ(GetDevicePathSize(Path), sizeof(ACPI_HID_DEVICE_PATH) + sizeof(PCI_DEVICE_PATH) + sizeof(USB_DEVICE_PATH) +
                                         sizeof(EFI_DEVICE_PATH_PROTOCOL));
  CHAR16 *Text = ConvertDevicePathToText(Path, FALSE, FALSE);
  EXPECT_EQ(Host::Narrow(Text), "PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)");
  FreePool(Text);
  FreePool(Path);
}

} // namespace

namespace {

TEST(Pool, LiesBelowFourGigabytes) {
  auto *Bytes = static_cast<UINT8 *>(AllocatePool(24));
  auto *Pages = AllocatePages(2);
  EXPECT_LE(reinterpret_cast<UINTN>(Bytes) + 24, MAX_UINT32);
  EXPECT_EQ(reinterpret_cast<UINTN>(Pages) % EFI_PAGE_SIZE, 0U);
  EXPECT_EQ(Ptr32<UINT8>(Bytes).Get(), Bytes);
  FreePool(Bytes);
  FreePages(Pages, 2);
}

using PoolDeathTest = testing::Test;

TEST_F(PoolDeathTest, OverrunsAndUsesAfterFreeAreCaught) {
  // This style runs the test program anew for each death test instead of continuing in a forked
  // copy.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto *Bytes = static_cast<volatile UINT8 *>(AllocatePool(5));
        Bytes[5]    = 1;
      },
      "use-after-poison");
  // Nothing uses the result of the read, so without volatile the compiler could drop it and
  // nothing would die.
  EXPECT_DEATH(
      {
        auto *Bytes = static_cast<volatile UINT8 *>(AllocatePool(8));
        FreePool(const_cast<UINT8 *>(Bytes));
        (void)Bytes[0];
      },
      "use-after-poison");
}

} // namespace
