// Test fixture of the emulated notebook: on the scenario opt/qz/browser-fixture "on", three small form sets for the
// setup browser's system tests (two tabs and one form set that is no tab), served from the variable FixtureData.
// They are registered at the end of DXE, after the setup driver's, so that the browser shows them first. The driver
// logs every callback with its arguments ("Fixture: callback ..."), every save ("Fixture: RouteConfig ..."), and
// answers two questions itself: "Deutsch" switches the platform language, "Browser data" reads and writes the browser's
// unsaved answers.
#include "../Include/Scenario.h"

#include <Cpp/Boot.h>

extern "C" {
#include "FixtureData.h"
#include <Guid/EventGroup.h>
#include <Guid/GlobalVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>

extern UINT8 FixtureMainBin[];
extern UINT8 FixtureSecondBin[];
extern UINT8 FixtureOtherBin[];
// One string package serves all three form sets, so each registration passes it beside its own
// forms package.
extern UINT8 SetupFixtureStrings[];
}

namespace {

/// The variable's name (a function: nothing runs global constructors).
const CHAR16 *Name() {
  return u"FixtureData"_s;
}

EFI_GUID         mVariableGuid = FIXTURE_VARIABLE_GUID;
EFI_GUID         mMainGuid     = FIXTURE_MAIN_GUID;
EFI_GUID         mSecondGuid   = FIXTURE_SECOND_GUID;
EFI_GUID         mOtherGuid    = FIXTURE_OTHER_GUID;
// Both writes of FixtureData use this set. UEFI rejects a rewrite of an existing variable with
// different attributes, so a change here fails wherever the old variable is still stored.
constexpr UINT32 Attributes    = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// Callback compares these with the question ID the browser passes, so they must stay equal to the
// IDs in the compiled forms.
constexpr UINT16 GermanQuestion = 0x5108;
constexpr UINT16 ProbeQuestion  = 0x5109;

#pragma pack(push, 1)
// Device path nodes are walked by their length fields, so End must follow Vendor without padding:
// 20 bytes of vendor node (4 header, 16 GUID), then the 4-byte end node.
struct FixturePath {
  VENDOR_DEVICE_PATH       Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

// The form set's GUID goes into the vendor node, which makes each path unique. The firmware
// refuses to install a device path that another handle already has.
FixturePath MakePath(const EFI_GUID &Guid) {
  FixturePath Path{};
  Path.Vendor.Header.Type    = HARDWARE_DEVICE_PATH;
  Path.Vendor.Header.SubType = HW_VENDOR_DP;
  SetDevicePathNodeLength(&Path.Vendor.Header, sizeof(VENDOR_DEVICE_PATH));
  Path.Vendor.Guid = Guid;
  SetDevicePathEndNode(&Path.End);
  return Path;
}

// Static because the protocol database keeps pointers to these paths, not copies; they must
// outlive registration.
FixturePath mPaths[3];

// Size goes in as the capacity. A larger stored variable fails with EFI_BUFFER_TOO_SMALL; a
// smaller one succeeds and leaves the tail as the caller set it, which is why callers zero the
// structure first.
EFI_STATUS ReadData(FIXTURE_DATA *Data) {
  UINTN Size = sizeof(*Data);
  return gRT->GetVariable(const_cast<CHAR16 *>(Name()), &mVariableGuid, nullptr, &Size, Data);
}

// Matches the GUID and name in the configuration header, not the device path. Null counts as no
// match.
BOOLEAN Ours(EFI_STRING Config) {
  return Config != nullptr && HiiIsConfigHdrMatch(Config, &mVariableGuid, Name());
}

// Answers from the stored variable: BlockToConfig turns the offset and width ranges named in
// Request into a result string that it allocates. On an early refusal, Progress points at the
// start of Request.
EFI_STATUS EFIAPI ExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, IN CONST EFI_STRING Request,
                                OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  if (!Ours(Request)) {
    DEBUG((DEBUG_INFO, "Fixture: ExtractConfig of another varstore\n"));
    return EFI_NOT_FOUND;
  }
  FIXTURE_DATA Data{};
  EFI_STATUS   Status = ReadData(&Data);
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_INFO, "Fixture: FixtureData unreadable (%r)\n", Status));
    return Status;
  }
  Status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request, reinterpret_cast<UINT8 *>(&Data), sizeof(Data),
                                            Results, Progress);
  DEBUG((DEBUG_INFO, "Fixture: ExtractConfig FixtureData (%r)\n", Status));
  return Status;
}

EFI_STATUS EFIAPI RouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, IN CONST EFI_STRING Config,
                              OUT EFI_STRING *Progress) {
  if (Config == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Config;
  if (!Ours(Config)) {
    return EFI_NOT_FOUND;
  }
  // Config may name only some fields, so it is merged over the stored block and the others keep
  // their values. Before stays untouched for the comparison below.
  FIXTURE_DATA Before{};
  ReadData(&Before);
  FIXTURE_DATA After = Before;
  // The block's capacity on input; ConfigToBlock overwrites it, so the code below uses
  // sizeof(After) instead.
  UINTN        Size  = sizeof(After);
  EFI_STATUS   Status =
      gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Config, reinterpret_cast<UINT8 *>(&After), &Size, Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The structure is packed, so a byte comparison sees no padding. An unchanged save skips the
  // variable write but is still logged.
  BOOLEAN Changed = CompareMem(&Before, &After, sizeof(After)) != 0;
  if (Changed) {
    Status = gRT->SetVariable(const_cast<CHAR16 *>(Name()), &mVariableGuid, Attributes, sizeof(After), &After);
  }
  // Counts the nonzero entries, giving 0 to 24 for the log.
  UINT32 Many = 0;
  for (UINT8 Setting : After.Many) {
    Many += Setting != 0 ? 1 : 0;
  }
  DEBUG((DEBUG_INFO, "Fixture: RouteConfig FixtureData %a, Toggle=%u Many=%u (%r)\n", Changed ? "changed" : "unchanged",
         After.Toggle, Many, Status));
  return Status;
}

/// Reads and writes the browser's answers from inside a callback, as a driver would.
VOID ProbeBrowserData() {
  FIXTURE_DATA Data{};
  BOOLEAN      Read = HiiGetBrowserData(&mVariableGuid, Name(), sizeof(Data), reinterpret_cast<UINT8 *>(&Data));
  DEBUG((DEBUG_INFO, "Fixture: browser data read %a, Toggle=%u Probe=%u X=%u\n", Read ? "yes" : "no", Data.Toggle,
         Data.Probe, Data.X));
  // Only X changes; the other fields go back as they were read. The null request element makes the
  // write cover the whole block.
  Data.X        = 1;
  BOOLEAN Write = HiiSetBrowserData(&mVariableGuid, Name(), sizeof(Data), reinterpret_cast<UINT8 *>(&Data), nullptr);
  DEBUG((DEBUG_INFO, "Fixture: browser data written %a\n", Write ? "yes" : "no"));

  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Browser)))) {
    return;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  DEBUG((DEBUG_INFO, "Fixture: SendForm %r\n", Browser->SendForm(Browser, nullptr, 0, nullptr, 0, nullptr, &Request)));
  CHAR16     Small[1] = {0};
  // A zero size makes the first call report how many bytes the answer string needs.
  UINTN      Size     = 0;
  EFI_STATUS Status   = Browser->BrowserCallback(Browser, &Size, Small, TRUE, &mVariableGuid, Name());
  UINTN      Needed   = Size;
  auto      *Buffer   = static_cast<CHAR16 *>(AllocateZeroPool(Needed));
  if (Buffer == nullptr) {
    return;
  }
  // Offers one byte less than needed (199 for 200) to log how the browser refuses it. Told keeps
  // the size it reports before Size is reset for the exact-fit call.
  Size              = Needed - 1;
  EFI_STATUS Short  = Browser->BrowserCallback(Browser, &Size, Buffer, TRUE, &mVariableGuid, Name());
  UINTN      Told   = Size;
  Size              = Needed;
  EFI_STATUS Enough = Browser->BrowserCallback(Browser, &Size, Buffer, TRUE, &mVariableGuid, Name());
  DEBUG((DEBUG_INFO, "Fixture: browser callback empty %r, one byte short %r size %u of %u, exact %r\n", Status, Short,
         Told, Needed, Enough));
  FreePool(Buffer);
}

VOID SwitchLanguage() {
  auto    Current = Qz::ReadVariableBytes(u"PlatformLang"_s, gEfiGlobalVariableGuid);
  // Only the first letter decides: "de-DE" switches to "en-US", while "en-US", a missing variable
  // or one under two bytes switches to "de-DE".
  BOOLEAN German  = !EFI_ERROR(Current.Status) && Current.Bytes.Count() >= 2 && Current.Bytes[0] == 'd';
  // Exactly five characters and the terminator; both language tags must fit, and all six bytes are
  // written.
  CHAR8   Next[6];
  AsciiStrCpyS(Next, sizeof(Next), German ? "en-US" : "de-DE");
  EFI_STATUS Status = gRT->SetVariable(
      const_cast<CHAR16 *>(u"PlatformLang"_s), &gEfiGlobalVariableGuid,
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof(Next), Next);
  DEBUG((DEBUG_INFO, "Fixture: platform language %a (%r)\n", Next, Status));
}

EFI_STATUS EFIAPI Callback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, IN EFI_BROWSER_ACTION Action,
                           IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                           OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  // Value may be null and is then logged as 0. The full 64-bit member is read whatever Type says,
  // so for narrower types only the low bytes hold the answer.
  DEBUG((DEBUG_INFO, "Fixture: callback action %u question 0x%x type %u value 0x%lx request %a\n", Action, QuestionId,
         Type, Value != nullptr ? Value->u64 : 0, ActionRequest == nullptr ? "NULL" : "given"));
  if (QuestionId == GermanQuestion) {
    SwitchLanguage();
  } else if (QuestionId == ProbeQuestion) {
    ProbeBrowserData();
  }
  return EFI_SUCCESS;
}

// Shared by the main and second form sets. The handlers ignore the protocol pointer and go by the
// configuration header or question ID.
EFI_HII_CONFIG_ACCESS_PROTOCOL mConfigAccess = {ExtractConfig, RouteConfig, Callback};

// Path must be static storage, since its address is installed. The handle is created first because
// the HII packages are attached to it. Without access, the form set gets no configuration handlers
// or callbacks.
EFI_STATUS Register(FixturePath &Path, const EFI_GUID &Guid, UINT8 *Forms, BOOLEAN WithAccess) {
  Path              = MakePath(Guid);
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status =
      WithAccess ? gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, &Path,
                                                          &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, nullptr)
                 : gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, &Path, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return HiiAddPackages(&Guid, Handle, Forms, SetupFixtureStrings, nullptr) != nullptr ? EFI_SUCCESS
                                                                                       : EFI_OUT_OF_RESOURCES;
}

VOID EFIAPI RegisterAll(IN EFI_EVENT Event, IN VOID *) {
  // Closing the event makes registration run once.
  gBS->CloseEvent(Event);
  FIXTURE_DATA Data{};
  // Defaults are written only when the variable cannot be read, so saved answers survive a
  // restart. Fields not set here start at zero.
  if (EFI_ERROR(ReadData(&Data))) {
    Data.Level  = 50;
    Data.Mirror = 0x0100;
    gRT->SetVariable(const_cast<CHAR16 *>(Name()), &mVariableGuid, Attributes, sizeof(Data), &Data);
  }
  // The browser keeps form sets in the reverse of the database's order: the first tab is registered last.
  Register(mPaths[2], mOtherGuid, FixtureOtherBin, FALSE);
  Register(mPaths[1], mSecondGuid, FixtureSecondBin, TRUE);
  EFI_STATUS Status = Register(mPaths[0], mMainGuid, FixtureMainBin, TRUE);
  // The status logged is that of the main form set alone.
  DEBUG((DEBUG_INFO, "Fixture: form sets registered (%r)\n", Status));
}

} // namespace

extern "C" EFI_STATUS EFIAPI SetupFixtureEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  if (!Scenario::Is("browser-fixture", "on")) {
    return EFI_SUCCESS;
  }
  // A local is enough, because the handler receives the event as its argument and closes it
  // itself.
  EFI_EVENT Event = nullptr;
  return gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RegisterAll, nullptr, &gEfiEndOfDxeEventGroupGuid, &Event);
}
