// What the setup configuration driver's files share: the form-set records, the cached outside services, and the
// functions one file calls in another.
#pragma once

#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

extern "C" {
#include <Guid/SetupApplications.h>
#include <Guid/SetupSmmMessages.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/PasswordDialog.h>
#include <Protocol/PlatformInfo.h>
#include <Protocol/QuestionDispatch.h>
#include <Protocol/SetupDefaults.h>
#include <Protocol/SmmCommunication.h>
}

// The driver's own types hold EDK II's, which its headers declare with hidden visibility: so are these.
#pragma GCC visibility push(hidden)

// --- Form sets ---------------------------------------------------------------------------------------------------

constexpr UINT64 SetupFormSetSignature = SIGNATURE_32('S', 'M', 'S', 'I');
constexpr UINTN  SetupFormSetCount     = 4;

/// One registered form set. The four records live in one pool block that stays for the driver's life.
struct SetupFormSetPrivate {
  UINT64                         Signature;
  EFI_HANDLE                     DriverHandle;
  EFI_HII_HANDLE                 HiiHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
  EFI_GUID                       FormSetGuid;
  EFI_DEVICE_PATH_PROTOCOL      *DevicePath;
};

extern SetupFormSetPrivate *gSetupFormSets;
/// The package list of the setup strings alone.
extern EFI_HII_HANDLE gSetupStringsHiiHandle;
/// Set by a successful password create or change; the next successful save commits it.
extern BOOLEAN gPasswordChangedFlag;

EFI_HII_HANDLE EFIAPI GetFormSetHiiHandle(IN CONST EFI_GUID *FormSetGuid);
EFI_STATUS EFIAPI     GetSetupStringToken(IN UINT32 LogicalIndex, OUT EFI_HII_HANDLE *HiiHandle,
                                          OUT EFI_STRING_ID *StringId);

// --- Configuration access ----------------------------------------------------------------------------------------

EFI_STATUS EFIAPI SetupExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                     OUT EFI_STRING *Progress, OUT EFI_STRING *Results);
EFI_STATUS EFIAPI SetupRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                   OUT EFI_STRING *Progress);
EFI_STATUS EFIAPI SetupCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest);

/// The dispatcher, once found, and whether the driver's handlers were registered with it.
extern QUESTION_DISPATCH_PROTOCOL *gQuestionDispatch;
extern BOOLEAN                     gQuestionHandlersRegistered;

/// Reads "GUID=<32 hex digits>&NAME=<hex name>&..." without changing it: the GUID, and the name as a new pool string.
EFI_STATUS ParseConfigHeader(IN CONST CHAR16 *ConfigHdr, OUT EFI_GUID *Guid, OUT CHAR16 **Name);
/// Converts HexLength hex digits, four per character, into a NUL-terminated string in Buffer.
EFI_STATUS HexNameToUnicode(OUT CHAR16 *Buffer, IN OUT UINTN *BufferSize, IN CONST CHAR16 *Hex, IN UINTN HexLength);
/// Converts the leading hex digits of Hex into bytes in text order, the first digit of a pair high.
EFI_STATUS HexStringToBuffer(OUT UINT8 *Buffer, IN OUT UINTN *BufferSize, IN CONST CHAR16 *Hex,
                             OUT UINTN *DigitCount OPTIONAL);

// --- Question handlers -------------------------------------------------------------------------------------------

struct SetupQuestionEntry {
  UINT64                 QuestionId;
  SETUP_QUESTION_HANDLER Handler;
};
constexpr UINTN                 SetupQuestionCount = 25;
extern const SetupQuestionEntry gSetupQuestionHandlers[SetupQuestionCount];

VOID                          InitDefaultsRequest(OUT SETUP_DEFAULTS_REQUEST *Request);
extern SETUP_DEFAULTS_REQUEST gCustomSavedDefaultsRequest;

// --- Platform information ----------------------------------------------------------------------------------------

/// The platform-information service, once found.
extern PLATFORM_INFO_PROTOCOL *gPlatformInfo;
EFI_STATUS                     GetPlatformInfo(OUT UINT8 *Info);
UINT8                          QueryPlatformState();
VOID                           InitPlatformSupportVariable();
VOID                           InitFlagVariables();
VOID                           WriteSetupFlagVariable(IN CONST CHAR16 *Name, IN UINTN Size, IN CONST VOID *Data);
VOID                           InitDisplayFlagVariable(IN CONST CHAR16 *Name, OUT VOID *Buffer, IN UINTN Size);
VOID EFIAPI                    SetupEndOfDxeNotify(IN EFI_EVENT Event, IN VOID *Context);

// --- SMM requests ------------------------------------------------------------------------------------------------

/// Takes Size zeroed bytes of the communication region until the next SmmCommunicate gives them back.
EFI_STATUS GetSmmCommunicationBuffer(OUT VOID **Buffer, IN UINTN Size);
/// Sends Buffer to SMM (when the service is there) and gives back every region buffer the request took.
EFI_STATUS SmmCommunicate(IN OUT VOID *Buffer, IN OUT UINTN *Size);
/// Gives back the region buffers taken so far without sending anything.
VOID                                   ReleaseSmmCommunicationBuffers();
VOID                                   SmmQueryPlatformFlag(IN OUT UINT8 *Message);
EFI_STATUS                             SmmFactoryDataRequest(IN OUT FACTORY_DATA_SMM_REQUEST *Request);
extern EFI_SMM_COMMUNICATION_PROTOCOL *gSmmCommunication;

// --- Services of the dialogs, passwords, custom defaults and system information ----------------------------------

EFI_STATUS  SaveCustomDefaults();
EFI_STATUS  GetFormSetOpCodes(IN EFI_HII_HANDLE Handle, OUT UINTN *IfrLength, OUT UINT8 **Ifr);
LIST_ENTRY *CollectVarStoreDefaults();
EFI_STATUS  EditSystemIdTag(IN UINT16 QuestionId);
EFI_STATUS  EditFeatureByte();
EFI_STATUS  EditBuildId();
EFI_STATUS  EditMachineUniqueData(IN UINT16 QuestionId);
EFI_STATUS  CheckClearPasswordJumper();
EFI_STATUS  CreateSetupPassword(IN CONST CHAR16 *Name);
EFI_STATUS  ChangeSetupPassword(IN CONST CHAR16 *Name);
BOOLEAN     VerifyAdminPassword();
VOID        CommitPasswordChanges(IN BOOLEAN Commit);
VOID        ShowPasswordPolicyMessage(IN PASSWORD_DIALOG_PROTOCOL *Dialog);
VOID        NotifyPasswordChanged(IN CONST CHAR16 *Name, IN BOOLEAN Set);
/// SmcInProgress: 0 when it does not exist; other errors leave *Value alone.
EFI_STATUS  GetSmcInProgress(OUT UINT8 *Value);
VOID EFIAPI SetupInfoSmbiosNotify(IN EFI_EVENT Event, IN VOID *Context);

#pragma GCC visibility pop
