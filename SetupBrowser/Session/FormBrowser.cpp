// The form browser that the session puts in the platform's place: it shows no forms of its own (SendForm is
// unsupported), and BrowserCallback reads and writes the session's edit buffers, so that a driver's callback sees
// the answers the user has not saved yet.
#include "Session.h"

#include <Cpp/Pool.h>

extern "C" {
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/HiiConfigRouting.h>
}

EFI_FORM_BROWSER2_PROTOCOL gReplacementFormBrowser = {SendForm, BrowserCallback};

namespace {

VarStoreNode *FindNode(const EFI_GUID *Guid, const CHAR16 *Name) {
  if (!gFormSetModel.VarStoresReady) {
    return nullptr;
  }
  LIST_ENTRY *Head = &gFormSetModel.VarStores;
  for (LIST_ENTRY *Link = GetFirstNode(Head); Link != Head; Link = GetNextNode(Head, Link)) {
    VarStoreNode *Node = BASE_CR(Link, VarStoreNode, Link);
    if (Guid == nullptr || (CompareGuid(&Node->Guid, Guid) && Node->Name != nullptr && StrCmp(Node->Name, Name) == 0)) {
      return Node;
    }
  }
  return nullptr;
}

/// The answer part of a configuration string: what follows the node's header and the "&" after it.
const CHAR16 *AfterHeader(const CHAR16 *Config, const CHAR16 *Header) {
  UINTN Length = StrLen(Header);
  if (StrnCmp(Config, Header, Length) != 0) {
    return Config;
  }
  Config += Length;
  return *Config == L'&' ? Config + 1 : Config;
}

} // namespace

EFI_STATUS EFIAPI SendForm(IN CONST EFI_FORM_BROWSER2_PROTOCOL *, IN EFI_HII_HANDLE *, IN UINTN, IN EFI_GUID *,
                           IN EFI_FORM_ID, IN CONST EFI_SCREEN_DESCRIPTOR *, OUT EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BrowserCallback(IN CONST EFI_FORM_BROWSER2_PROTOCOL *, IN OUT UINTN *ResultsDataSize,
                                  IN OUT EFI_STRING ResultsData, IN BOOLEAN RetrieveData,
                                  IN CONST EFI_GUID *VariableGuid, IN CONST CHAR16 *VariableName) {
  if (ResultsDataSize == nullptr || ResultsData == nullptr || (VariableGuid == nullptr) != (VariableName == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  VarStoreNode *Node = FindNode(VariableGuid, VariableName);
  if (Node == nullptr) {
    return VariableGuid != nullptr ? EFI_NOT_FOUND : EFI_UNSUPPORTED;
  }
  // A varstore whose driver has no configuration access has neither request nor header to speak with.
  if (Node->ConfigRequest == nullptr || Node->ConfigHdr == nullptr || Node->Buffer == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (gHiiConfigRouting == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (RetrieveData) {
    EFI_STRING Config   = nullptr;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status   = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Node->ConfigRequest, Node->Buffer,
                                                           Node->Size, &Config, &Progress);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Qz::PoolString Owned(Config);
    const CHAR16  *Answer = AfterHeader(Owned.Get(), Node->ConfigHdr);
    UINTN          Needed = StrSize(Answer);
    UINTN          Room   = *ResultsDataSize;
    *ResultsDataSize      = Needed;
    if (Room < Needed) {
      return EFI_BUFFER_TOO_SMALL;
    }
    CopyMem(ResultsData, Answer, Needed);
    return EFI_SUCCESS;
  }
  UINTN          Size = StrSize(Node->ConfigHdr) + StrSize(ResultsData);
  Qz::PoolString Config(static_cast<CHAR16 *>(AllocateZeroPool(Size)));
  if (!Config) {
    return EFI_OUT_OF_RESOURCES;
  }
  StrCpyS(Config.Get(), Size / sizeof(CHAR16), Node->ConfigHdr);
  StrCatS(Config.Get(), Size / sizeof(CHAR16), u"&"_s);
  StrCatS(Config.Get(), Size / sizeof(CHAR16), ResultsData);
  return ConfigToVarStoreBuffer(Node->Buffer, Node->Size, Config.Get());
}

EFI_STATUS SwapFormBrowser(BOOLEAN Install) {
  if (!Install && (!gSession.FormBrowserSwapped || gSession.PlatformFormBrowser == nullptr)) {
    return EFI_UNSUPPORTED;
  }
  UINTN      Size   = 0;
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  Qz::PoolPtr<EFI_HANDLE> Handles(static_cast<EFI_HANDLE *>(AllocateZeroPool(Size)));
  if (!Handles) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &Size, Handles.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FORM_BROWSER2_PROTOCOL *Current = nullptr;
  Status = gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Current));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->UninstallMultipleProtocolInterfaces(Handles.Get()[0], &gEfiFormBrowser2ProtocolGuid, Current, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Handle = nullptr;
  if (Install) {
    gSession.PlatformFormBrowser = Current;
    Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiFormBrowser2ProtocolGuid, &gReplacementFormBrowser,
                                                    nullptr);
  } else {
    Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiFormBrowser2ProtocolGuid,
                                                    gSession.PlatformFormBrowser, nullptr);
  }
  if (!EFI_ERROR(Status)) {
    gSession.FormBrowserSwapped = Install;
  }
  return Status;
}
