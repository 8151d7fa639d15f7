// Test set-up for the form-set model: varstore nodes made by hand, fake configuration interfaces, and the clean-up
// that the product never does (its model lives until the reset).
#pragma once

#include <Host.h>

#include "../../../../SetupBrowser/FormSet/FormConversion.h"

#include "IfrBuilder.h"

extern "C" {
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
}

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace ModelTest {

inline void FreeIfSet(VOID *Pointer) {
  if (Pointer != nullptr) {
    FreePool(Pointer);
  }
}

/// Frees the loaded form sets with their forms, streams and statements.
inline void FreeFormSets() {
  for (UINT16 Index = 0; Index < gFormSetModel.FormSetCount; ++Index) {
    FormSetRecord *FormSet = gFormSetModel.FormSets[Index];
    for (UINT16 FormIndex = 0; FormIndex < FormSet->FormCount; ++FormIndex) {
      FormRecord *Form = FormSet->Forms[FormIndex];
      for (UINT32 Statement = 0; Statement < Form->StatementCount; ++Statement) {
        FreePool(Form->Statements[Statement]);
      }
      FreeIfSet(Form->Statements);
      FreeIfSet(Form->Stream);
      FreeIfSet(Form->Title);
      FreePool(Form);
    }
    FreeIfSet(FormSet->Forms);
    FreeIfSet(FormSet->Questions);
    FreeIfSet(FormSet->Title);
    FreeIfSet(FormSet->PackageList);
    FreePool(FormSet);
  }
  FreeIfSet(gFormSetModel.FormSets);
  FreeIfSet(gFormSetModel.TabList);
  FreeIfSet(gFormSetModel.ItemCheckProviders);
}

/// Frees everything the model holds and empties it.
inline void ResetModel() {
  FreeFormSets();
  if (gFormSetModel.VarStoresReady) {
    LIST_ENTRY *Head = &gFormSetModel.VarStores;
    while (Head->ForwardLink != Head) {
      LIST_ENTRY   *Link = Head->ForwardLink;
      VarStoreNode *Node = BASE_CR(Link, VarStoreNode, Link);
      RemoveEntryList(Link);
      while (Node->VarStoreIds.ForwardLink != &Node->VarStoreIds) {
        LIST_ENTRY *IdLink = Node->VarStoreIds.ForwardLink;
        RemoveEntryList(IdLink);
        FreePool(BASE_CR(IdLink, VarStoreIdRecord, Link));
      }
      for (VOID *Owned : {static_cast<VOID *>(Node->Name), static_cast<VOID *>(Node->Buffer),
                          static_cast<VOID *>(Node->ConfigRequest), static_cast<VOID *>(Node->ConfigHdr)}) {
        FreeIfSet(Owned);
      }
      FreePool(Node);
    }
  }
  gFormSetModel = {};
}

/// A node holding Bytes under the given ids, appended to the model's list.
inline VarStoreNode *AddNode(const std::vector<UINT8> &Bytes, std::initializer_list<UINT16> Ids) {
  InitializeVarStoreList();
  auto *Node      = static_cast<VarStoreNode *>(AllocateZeroPool(sizeof(VarStoreNode)));
  Node->Signature = VarStoreNodeSig;
  Node->Size      = Bytes.size();
  Node->Name      = static_cast<CHAR16 *>(AllocateZeroPool(sizeof(CHAR16)));
  if (!Bytes.empty()) {
    Node->Buffer = static_cast<UINT8 *>(AllocateCopyPool(Bytes.size(), Bytes.data()));
  }
  InitializeListHead(&Node->VarStoreIds);
  for (UINT16 Id : Ids) {
    InsertTailList(&Node->VarStoreIds, &CreateVarStoreIdRecord(0xC1, Id)->Link);
  }
  InsertTailList(&gFormSetModel.VarStores, &Node->Link);
  return Node;
}

inline std::string Narrow(const CHAR16 *Text) {
  std::string Result;
  for (; Text != nullptr && *Text != 0; ++Text) {
    Result.push_back(static_cast<char>(*Text));
  }
  return Result;
}

/// A driver's configuration interface that counts its calls and answers ExtractConfig with a fixed status.
struct FakeConfigAccess {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Protocol;
  EFI_STATUS                     ExtractStatus = EFI_SUCCESS;
  int                            Extracts      = 0;
  std::string                    LastRequest;
  int                            Callbacks                = 0;
  EFI_BROWSER_ACTION             LastAction               = 0;
  EFI_QUESTION_ID                LastQuestion             = 0;
  UINT8                          LastType                 = 0xFF;
  EFI_IFR_TYPE_VALUE             LastValue                = {};
  bool                           LastActionRequestWasNull = false;

  FakeConfigAccess() {
    Protocol.ExtractConfig = Extract;
    Protocol.RouteConfig   = nullptr;
    Protocol.Callback      = Callback;
  }

  static FakeConfigAccess *Of(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
    return reinterpret_cast<FakeConfigAccess *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This));
  }
  static EFI_STATUS EFIAPI Extract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Request,
                                   EFI_STRING *Progress, EFI_STRING *Results) {
    FakeConfigAccess *Self = Of(This);
    ++Self->Extracts;
    Self->LastRequest = Narrow(Request);
    *Progress         = Request;
    if (EFI_ERROR(Self->ExtractStatus)) {
      return Self->ExtractStatus;
    }
    static const CHAR16 Answer[] = {'R', 'E', 'S', 'P', 0};
    *Results                     = static_cast<EFI_STRING>(AllocateCopyPool(sizeof Answer, Answer));
    return EFI_SUCCESS;
  }
  /// Runs inside every Callback, before it answers CallbackStatus.
  std::function<void()> DuringCallback;
  EFI_STATUS            CallbackStatus = EFI_SUCCESS;

  static EFI_STATUS EFIAPI Callback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                    EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                    EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
    FakeConfigAccess *Self = Of(This);
    if (Self->DuringCallback) {
      Self->DuringCallback();
    }
    Self->Callbacks += 1;
    Self->LastAction               = Action;
    Self->LastQuestion             = QuestionId;
    Self->LastType                 = Type;
    Self->LastValue                = *Value;
    Self->LastActionRequestWasNull = ActionRequest == nullptr;
    return Self->CallbackStatus;
  }
};

/// Configuration routing whose ConfigToBlock fills the block with a marker byte, as a stand-in for a real answer.
struct FakeRouting {
  EFI_HII_CONFIG_ROUTING_PROTOCOL Protocol      = {};
  int                             ToBlock       = 0;
  UINTN                           LastBlockSize = 0;

  static constexpr UINT8 Filled = 0x5A;

  FakeRouting() { Protocol.ConfigToBlock = ConfigToBlock; }
  static EFI_STATUS EFIAPI ConfigToBlock(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, CONST EFI_STRING ConfigResp,
                                         UINT8 *Block, UINTN *BlockSize, EFI_STRING *Progress) {
    auto *Self = reinterpret_cast<FakeRouting *>(const_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(This));
    ++Self->ToBlock;
    Self->LastBlockSize = *BlockSize;
    *Progress           = ConfigResp;
    SetMem(Block, *BlockSize, Filled);
    return EFI_SUCCESS;
  }
};

/// An HII database that lists, exports and names the drivers of package lists that a test puts in it.
class FakeHiiDatabase {
public:
  struct List {
    EFI_HII_HANDLE Handle;
    IfrTest::Bytes Exported;
    EFI_HANDLE     Driver;
    EFI_STATUS     ExportStatus;
  };

  FakeHiiDatabase() {
    mProtocol.ListPackageLists     = ListPackageLists;
    mProtocol.ExportPackageLists   = ExportPackageLists;
    mProtocol.GetPackageListHandle = GetPackageListHandle;
    sActive                        = this;
  }
  ~FakeHiiDatabase() { sActive = nullptr; }

  EFI_HII_DATABASE_PROTOCOL *Protocol() { return &mProtocol; }

  /// Adds a package list of the given packages; the handles follow the order of adding.
  EFI_HII_HANDLE Add(const std::vector<IfrTest::Bytes> &Packages, EFI_HANDLE Driver = nullptr,
                     EFI_STATUS ExportStatus = EFI_SUCCESS, const EFI_GUID &ListGuid = IfrTest::FormSetGuid) {
    IfrTest::Bytes Body;
    for (const IfrTest::Bytes &Package : Packages) {
      Body.insert(Body.end(), Package.begin(), Package.end());
    }
    IfrTest::Bytes End = IfrTest::Ifr::Package(0xDF, {});
    Body.insert(Body.end(), End.begin(), End.end());
    IfrTest::Bytes List;
    IfrTest::PutGuid(List, ListGuid);
    UINT32 Length = static_cast<UINT32>(Body.size() + 20);
    for (int Shift = 0; Shift < 32; Shift += 8) {
      List.push_back(static_cast<UINT8>(Length >> Shift));
    }
    List.insert(List.end(), Body.begin(), Body.end());
    EFI_HII_HANDLE Handle = Qz::Host::Hii::NewHandle(); // so that the list can also have strings
    mLists.push_back({Handle, List, Driver, ExportStatus});
    return Handle;
  }

private:
  static EFI_STATUS EFIAPI ListPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *, UINT8, CONST EFI_GUID *, UINTN *Length,
                                            EFI_HII_HANDLE *Handles) {
    UINTN Needed = sActive->mLists.size() * sizeof(EFI_HII_HANDLE);
    if (Needed == 0) {
      return EFI_NOT_FOUND;
    }
    if (*Length < Needed) {
      *Length = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    for (UINTN Index = 0; Index < sActive->mLists.size(); ++Index) {
      Handles[Index] = sActive->mLists[Index].Handle;
    }
    *Length = Needed;
    return EFI_SUCCESS;
  }
  static const List *Find(EFI_HII_HANDLE Handle) {
    for (const List &Candidate : sActive->mLists) {
      if (Candidate.Handle == Handle) {
        return &Candidate;
      }
    }
    return nullptr;
  }
  static EFI_STATUS EFIAPI ExportPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle, UINTN *Size,
                                              EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
    const List *Found = Find(Handle);
    if (Found == nullptr) {
      return EFI_NOT_FOUND;
    }
    if (EFI_ERROR(Found->ExportStatus)) {
      return Found->ExportStatus;
    }
    if (*Size < Found->Exported.size()) {
      *Size = Found->Exported.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    CopyMem(Buffer, Found->Exported.data(), Found->Exported.size());
    *Size = Found->Exported.size();
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetPackageListHandle(CONST EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle,
                                                EFI_HANDLE *Driver) {
    const List *Found = Find(Handle);
    if (Found == nullptr || Found->Driver == nullptr) {
      return EFI_NOT_FOUND;
    }
    *Driver = Found->Driver;
    return EFI_SUCCESS;
  }

  EFI_HII_DATABASE_PROTOCOL      mProtocol = {};
  std::vector<List>              mLists;
  static inline FakeHiiDatabase *sActive = nullptr;
};

/// Resets the model around each test.
class ModelTestBase : public ::testing::Test {
protected:
  void SetUp() override { ResetModel(); }
  void TearDown() override {
    ResetModel();
    gHiiConfigRouting = nullptr;
  }
};

} // namespace ModelTest
