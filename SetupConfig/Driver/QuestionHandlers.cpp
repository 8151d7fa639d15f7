// The setup questions whose action belongs to this driver: the two applications, defaults, leaving setup, the
// factory and tag editors, passwords, and the two boot settings mirrored into CMOS. The dispatcher hands them out
// by question id; each acts on every call it gets, whatever the browser's action.
#include "SetupDriver.h"

#include <initializer_list>

extern "C" {
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/CmosAccessLib.h>
#include <Library/FvLaunchLib.h>
#include <Library/HiiLib.h>
#include <Protocol/BrowserSession.h>
}

namespace {

static_assert(sizeof(SETUP_DEFAULTS_REQUEST) == 16);
static_assert(sizeof(SETUP_DEFAULTS_REQUEST_DATA) == 16);
static_assert(sizeof(SETUP_QUESTION_CONTEXT) == 35);

/// Question ids of the setup forms that this driver acts on.
enum QuestionId : UINT16 {
  SystemDiagnostics             = 0x1001,
  UpdateBiosFromLocalMedia      = 0x1002,
  SaveCustomDefaultsYes         = 0x1003,
  ApplyCustomDefaultsYes        = 0x1004,
  ApplyFactoryDefaultsYes       = 0x1005,
  IgnoreChangesYes              = 0x1006,
  SaveChangesAndExit            = 0x1007,
  FeatureByte                   = 0x1008,
  BuildId                       = 0x1009,
  SerialNumber                  = 0x100A,
  SkuNumber                     = 0x100B,
  ProductFamily                 = 0x100C,
  SystemBoardCtNumber           = 0x100D,
  ProductName                   = 0x100E,
  AssetTrackingNumber           = 0x2000,
  OwnershipTag                  = 0x2005,
  ChangePowerOnPassword         = 0x2014,
  ChangeAdminPassword           = 0x2015,
  RestoreSecurityDefaults       = 0x201C,
  RestoreSecurityDefaultsYes    = 0x201D,
  CreateAdminPassword           = 0x2027,
  CreatePowerOnPassword         = 0x2028,
  OptionRomLaunchPolicy         = 0x3001,
  FastBoot                      = 0x3002,
  ThirdPartyOptionRomManagement = 0xF001,
};

/// The update application's load option: its first byte tells it that setup started it.
constexpr UINT8 BiosUpdateLaunchedFromSetup = 0x17;
constexpr UINTN BiosUpdateLoadOptionSize    = 24;

/// The pending hot key that makes the next boot open the option-ROM management of the start-up menu.
constexpr UINT8 ScanCodeF3 = 13;

SETUP_DEFAULTS_REQUEST_DATA mDefaultsRequestData;
SETUP_DEFAULTS_REQUEST      mFactoryDefaultsRequest;
SETUP_DEFAULTS_REQUEST      mCustomDefaultsRequest;
SETUP_DEFAULTS_REQUEST      mSecurityDefaultsRequest;

bool Owns(const SETUP_QUESTION_CONTEXT *Context, std::initializer_list<UINT16> Ids) {
  if (Context == nullptr) {
    return false;
  }
  UINT16 Id = Context->QuestionId;
  for (UINT16 Own : Ids) {
    if (Id == Own) {
      return true;
    }
  }
  return false;
}

[[noreturn]] void ColdReset() {
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  CpuDeadLoop();
  __builtin_unreachable();
}

SETUP_DEFAULTS_PROTOCOL *SetupDefaults() {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gSetupDefaultsProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<SETUP_DEFAULTS_PROTOCOL *>(Interface);
}

BROWSER_CONFIRM_PROTOCOL *BrowserConfirm() {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gBrowserConfirmProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<BROWSER_CONFIRM_PROTOCOL *>(Interface);
}

void ClearConsole() {
  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->ClearScreen(gST->ConOut);
  }
}

void SetFastBootFlag(bool On) {
  UINT8 Flags = ReadCmosByte(CMOS_FAST_BOOT_FLAGS);
  Flags       = On ? static_cast<UINT8>(Flags | CMOS_FAST_BOOT_ON) : static_cast<UINT8>(Flags & ~CMOS_FAST_BOOT_ON);
  WriteCmosByte(CMOS_FAST_BOOT_FLAGS, &Flags);
}

void WriteCmos(UINT8 Index, UINT8 Value) {
  WriteCmosByte(Index, &Value);
}

// --- Handlers ----------------------------------------------------------------------------------------------------

EFI_STATUS EFIAPI OnSystemDiagnostics(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {SystemDiagnostics})) {
    return EFI_INVALID_PARAMETER;
  }
  SetLargestGraphicsMode();
  ClearConsole();
  LaunchFvFile(&gDiagnosticsAppFileGuid);
  SetGraphicsMode1024x768();
  ClearConsole();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnUpdateBiosFromLocalMedia(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {UpdateBiosFromLocalMedia})) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8      LoadOption[BiosUpdateLoadOptionSize] = {BiosUpdateLaunchedFromSetup};
  EFI_HANDLE Image                                = nullptr;
  LaunchFvApplication(&gBiosUpdateAppFileGuid, LoadOption, sizeof(LoadOption), &Image);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnSaveCustomDefaults(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {SaveCustomDefaultsYes})) {
    return EFI_INVALID_PARAMETER;
  }
  SaveCustomDefaults();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnApplyCustomDefaultsAndExit(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {ApplyCustomDefaultsYes})) {
    return EFI_INVALID_PARAMETER;
  }
  if (SETUP_DEFAULTS_PROTOCOL *Defaults = SetupDefaults()) {
    InitDefaultsRequest(&mCustomDefaultsRequest);
    Defaults->ApplyCustomDefaults(&mCustomDefaultsRequest);
  }
  ColdReset();
}

EFI_STATUS EFIAPI OnApplyFactoryDefaultsAndExit(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {ApplyFactoryDefaultsYes})) {
    return EFI_INVALID_PARAMETER;
  }
  if (SETUP_DEFAULTS_PROTOCOL *Defaults = SetupDefaults()) {
    InitDefaultsRequest(&mFactoryDefaultsRequest);
    Defaults->ApplyFactoryDefaults(&mFactoryDefaultsRequest);
  }
  ColdReset();
}

EFI_STATUS EFIAPI OnRestoreSecurityDefaults(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {RestoreSecurityDefaults, RestoreSecurityDefaultsYes})) {
    return EFI_INVALID_PARAMETER;
  }
  if (!VerifyAdminPassword()) {
    return EFI_SUCCESS;
  }
  CommitPasswordChanges(FALSE);
  SETUP_DEFAULTS_PROTOCOL *Defaults = SetupDefaults();
  if (Defaults == nullptr) {
    return EFI_SUCCESS;
  }
  InitDefaultsRequest(&mSecurityDefaultsRequest);
  if (Defaults->ApplySecurityDefaults(&mSecurityDefaultsRequest) == EFI_SUCCESS) {
    ColdReset();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnIgnoreChangesAndExit(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {IgnoreChangesYes})) {
    return EFI_INVALID_PARAMETER;
  }
  CommitPasswordChanges(FALSE);
  ColdReset();
}

EFI_STATUS EFIAPI OnSaveChangesAndExit(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {SaveChangesAndExit})) {
    return EFI_INVALID_PARAMETER;
  }
  BROWSER_CONFIRM_PROTOCOL *Confirm = BrowserConfirm();
  if (Confirm != nullptr && Confirm->ConfirmSaveAndExit()) {
    ColdReset();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnEditSystemIdTag(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {AssetTrackingNumber, OwnershipTag})) {
    return EFI_INVALID_PARAMETER;
  }
  return EditSystemIdTag(Context->QuestionId);
}

EFI_STATUS EFIAPI OnEditFeatureByte(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {FeatureByte})) {
    return EFI_INVALID_PARAMETER;
  }
  return EditFeatureByte();
}

EFI_STATUS EFIAPI OnEditBuildId(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {BuildId})) {
    return EFI_INVALID_PARAMETER;
  }
  return EditBuildId();
}

EFI_STATUS EFIAPI OnEditMachineUniqueData(SETUP_QUESTION_CONTEXT *Context) {
  if (Context == nullptr || Context->QuestionId < SerialNumber || Context->QuestionId > ProductName) {
    return EFI_INVALID_PARAMETER;
  }
  return EditMachineUniqueData(Context->QuestionId);
}

EFI_STATUS CreatePassword(const CHAR16 *Name) {
  if (EFI_ERROR(CheckClearPasswordJumper())) {
    return EFI_INVALID_PARAMETER;
  }
  return CreateSetupPassword(Name);
}

EFI_STATUS EFIAPI OnCreateAdminPassword(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {CreateAdminPassword})) {
    return EFI_INVALID_PARAMETER;
  }
  return CreatePassword(u"AdminPW"_s);
}

EFI_STATUS EFIAPI OnCreatePowerOnPassword(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {CreatePowerOnPassword})) {
    return EFI_INVALID_PARAMETER;
  }
  return CreatePassword(u"PowerOnPW"_s);
}

EFI_STATUS EFIAPI OnChangeAdminPassword(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {ChangeAdminPassword})) {
    return EFI_INVALID_PARAMETER;
  }
  return ChangeSetupPassword(u"AdminPW"_s);
}

EFI_STATUS EFIAPI OnChangePowerOnPassword(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {ChangePowerOnPassword})) {
    return EFI_INVALID_PARAMETER;
  }
  return ChangeSetupPassword(u"PowerOnPW"_s);
}

/// A changed option-ROM policy may change what the next boot needs: fast boot goes off until it is chosen again.
EFI_STATUS EFIAPI OnOptionRomLaunchPolicy(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {OptionRomLaunchPolicy})) {
    return EFI_INVALID_PARAMETER;
  }
  SetFastBootFlag(false);
  return EFI_SUCCESS;
}

/// The CMOS flag follows the browser's unsaved answer at once.
EFI_STATUS EFIAPI OnFastBoot(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {FastBoot})) {
    return EFI_INVALID_PARAMETER;
  }
  QZ_BOOT_OPTIONS Options;
  ZeroMem(&Options, sizeof(Options));
  if (!HiiGetBrowserData(&gSetupVariableGuid, u"QZ_BootOptions"_s, sizeof(Options),
                         reinterpret_cast<UINT8 *>(&Options))) {
    return EFI_NOT_FOUND;
  }
  SetFastBootFlag(Options.FastBoot == 1);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnThirdPartyOptionRomManagement(SETUP_QUESTION_CONTEXT *Context) {
  if (!Owns(Context, {ThirdPartyOptionRomManagement})) {
    return EFI_INVALID_PARAMETER;
  }
  BROWSER_CONFIRM_PROTOCOL *Confirm = BrowserConfirm();
  if (Confirm == nullptr || !Confirm->ConfirmExit()) {
    return EFI_SUCCESS;
  }
  WriteCmos(CMOS_HOT_KEY_SCAN_CODE, ScanCodeF3);
  WriteCmos(CMOS_HOT_KEY_MODIFIERS, 0);
  WriteCmos(CMOS_HOT_KEY_CHARACTER, 0);
  ColdReset();
}

} // namespace

SETUP_DEFAULTS_REQUEST gCustomSavedDefaultsRequest;

const SetupQuestionEntry gSetupQuestionHandlers[SetupQuestionCount] = {
    {SystemDiagnostics, OnSystemDiagnostics},
    {UpdateBiosFromLocalMedia, OnUpdateBiosFromLocalMedia},
    {SaveCustomDefaultsYes, OnSaveCustomDefaults},
    {ApplyCustomDefaultsYes, OnApplyCustomDefaultsAndExit},
    {ApplyFactoryDefaultsYes, OnApplyFactoryDefaultsAndExit},
    {RestoreSecurityDefaults, OnRestoreSecurityDefaults},
    {RestoreSecurityDefaultsYes, OnRestoreSecurityDefaults},
    {IgnoreChangesYes, OnIgnoreChangesAndExit},
    {SaveChangesAndExit, OnSaveChangesAndExit},
    {AssetTrackingNumber, OnEditSystemIdTag},
    {OwnershipTag, OnEditSystemIdTag},
    {CreateAdminPassword, OnCreateAdminPassword},
    {CreatePowerOnPassword, OnCreatePowerOnPassword},
    {ChangeAdminPassword, OnChangeAdminPassword},
    {ChangePowerOnPassword, OnChangePowerOnPassword},
    {OptionRomLaunchPolicy, OnOptionRomLaunchPolicy},
    {ThirdPartyOptionRomManagement, OnThirdPartyOptionRomManagement},
    {FastBoot, OnFastBoot},
    {FeatureByte, OnEditFeatureByte},
    {BuildId, OnEditBuildId},
    {SerialNumber, OnEditMachineUniqueData},
    {SkuNumber, OnEditMachineUniqueData},
    {ProductFamily, OnEditMachineUniqueData},
    {SystemBoardCtNumber, OnEditMachineUniqueData},
    {ProductName, OnEditMachineUniqueData},
};

VOID InitDefaultsRequest(OUT SETUP_DEFAULTS_REQUEST *Request) {
  ZeroMem(Request, sizeof(*Request));
  mDefaultsRequestData.Version = 4;
  mDefaultsRequestData.Flags   = 0;
  Request->Kind                = 1;
  Request->Data                = &mDefaultsRequestData;
}
