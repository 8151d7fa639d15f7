// The browser's varstores: one node per (GUID, name) with the edit buffer that every statement on it changes, and
// the VarStoreIds under which the form sets name it. Answers are found by VarStoreId alone, so the setup form sets
// keep their ids unique across form sets.
#include <Cpp/Pool.h>

#include "FormConversion.h"

extern "C" {
#include <Library/HiiLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/HiiConfigRouting.h>
}

FormSetModel gFormSetModel;

namespace {

/// EFI_IFR_VARSTORE: header, GUID, VarStoreId, Size, then the ASCII name.
namespace VarStoreField {
constexpr UINTN Guid       = 2;
constexpr UINTN VarStoreId = 18;
constexpr UINTN Size       = 20;
constexpr UINTN Name       = 22;
} // namespace VarStoreField

VarStoreNode *NodeOf(LIST_ENTRY *Link) {
  return BASE_CR(Link, VarStoreNode, Link);
}

VarStoreIdRecord *IdRecordOf(LIST_ENTRY *Link) {
  return BASE_CR(Link, VarStoreIdRecord, Link);
}

/// Calls Visit for every node in list order until it answers true; the node it stopped at, or NULL.
template <class Visitor>
VarStoreNode *FindNode(Visitor Visit) {
  if (!gFormSetModel.VarStoresReady) {
    return nullptr;
  }
  LIST_ENTRY *Head = &gFormSetModel.VarStores;
  for (LIST_ENTRY *Link = GetFirstNode(Head); Link != Head; Link = GetNextNode(Head, Link)) {
    VarStoreNode *Node = NodeOf(Link);
    if (Visit(Node)) {
      return Node;
    }
  }
  return nullptr;
}

bool HoldsId(VarStoreNode *Node, UINT16 VarStoreId) {
  LIST_ENTRY *Head = &Node->VarStoreIds;
  for (LIST_ENTRY *Link = GetFirstNode(Head); Link != Head; Link = GetNextNode(Head, Link)) {
    if (IdRecordOf(Link)->VarStoreId == VarStoreId) {
      return true;
    }
  }
  return false;
}

/// The varstore's name as CHAR16, taken from the bytes of its opcode up to the first NUL or the opcode's end.
Qz::PoolString ReadVarStoreName(const Qz::IfrOpcode &Opcode) {
  Qz::ByteSpan Name   = Opcode.Bytes.Sub(VarStoreField::Name);
  UINTN        Length = 0;
  while (Length < Name.Size() && Name[Length] != 0) {
    ++Length;
  }
  Qz::PoolString Result(static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16))));
  if (Result) {
    for (UINTN Index = 0; Index < Length; ++Index) {
      Result.Get()[Index] = Name[Index];
    }
  }
  return Result;
}

/// Fills a new node's request and edit buffer from the owning driver; the status of ExtractConfig when it ran.
EFI_STATUS LoadFromDriver(VarStoreNode *Node, FormSetRecord *FormSet, bool *Called) {
  *Called = false;
  Qz::PoolString Header(HiiConstructConfigHdr(&Node->Guid, Node->Name, FormSet->DriverHandle));
  if (!Header || FormSet->ConfigAccess == nullptr) {
    return EFI_SUCCESS; // without a driver interface the buffer stays zeroed and is never routed
  }
  UINTN          RequestSize = 2 * StrLen(Header.Get()) + 60;
  Qz::PoolString Request(static_cast<CHAR16 *>(AllocateZeroPool(RequestSize)));
  if (!Request) {
    return EFI_OUT_OF_RESOURCES;
  }
  UnicodeSPrint(Request.Get(), RequestSize, u"%s&OFFSET=0&WIDTH=%x"_s, Header.Get(), static_cast<UINT32>(Node->Size));

  Node->ConfigAccess  = FormSet->ConfigAccess;
  Node->ConfigHdr     = Header.Release();
  Node->ConfigRequest = Request.Release();

  EFI_STRING Progress = nullptr;
  EFI_STRING Results  = nullptr;
  *Called             = true;
  EFI_STATUS Status   = Node->ConfigAccess->ExtractConfig(Node->ConfigAccess, Node->ConfigRequest, &Progress, &Results);
  if (!EFI_ERROR(Status) && Results != nullptr) {
    Node->Loaded = !EFI_ERROR(ConfigToVarStoreBuffer(Node->Buffer, Node->Size, Results)) ? TRUE : FALSE;
  }
  if (Results != nullptr) {
    FreePool(Results);
  }
  return Status;
}

EFI_STATUS RegisterVarStoreOpcode(FormSetRecord *FormSet, const Qz::IfrOpcode &Opcode) {
  EFI_GUID Guid       = {};
  UINT16   VarStoreId = 0;
  UINT16   Size       = 0;
  if (FormSet == nullptr || Opcode.Code != IfrOp::VarStore || !FormSetClass::IsTab(FormSet->Class) ||
      !Opcode.Read(VarStoreField::Guid, Guid) || !Opcode.Read(VarStoreField::VarStoreId, VarStoreId) ||
      !Opcode.Read(VarStoreField::Size, Size)) {
    return EFI_INVALID_PARAMETER;
  }
  if (!gFormSetModel.VarStoresReady) {
    InitializeVarStoreList();
  }
  Qz::PoolString Name = ReadVarStoreName(Opcode);
  if (!Name) {
    return EFI_OUT_OF_RESOURCES;
  }

  VarStoreNode *Known = FindNode(
      [&](VarStoreNode *Node) { return StrCmp(Node->Name, Name.Get()) == 0 && CompareGuid(&Node->Guid, &Guid); });
  Qz::PoolPtr<VarStoreIdRecord> Id(CreateVarStoreIdRecord(FormSet->Class, VarStoreId));
  if (!Id) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Known != nullptr) {
    InsertTailList(&Known->VarStoreIds, &Id.Release()->Link);
    return EFI_SUCCESS;
  }

  auto Node = Qz::PoolPtr<VarStoreNode>::Zeroed();
  if (!Node) {
    return EFI_OUT_OF_RESOURCES;
  }
  Node->Signature = VarStoreNodeSig;
  Node->Guid      = Guid;
  Node->Size      = Size;
  Node->Name      = Name.Release();
  InitializeListHead(&Node->VarStoreIds);

  EFI_STATUS Status = EFI_SUCCESS;
  bool       Called = false;
  if (Size != 0) {
    Node->Buffer = static_cast<UINT8 *>(AllocateZeroPool(Size));
    Status       = Node->Buffer != nullptr ? LoadFromDriver(Node.Get(), FormSet, &Called) : EFI_OUT_OF_RESOURCES;
  }
  InsertTailList(&Node->VarStoreIds, &Id.Release()->Link);
  InsertTailList(&gFormSetModel.VarStores, &Node.Release()->Link);
  return Status;
}

} // namespace

VOID InitializeVarStoreList(VOID) {
  if (!gFormSetModel.VarStoresReady) {
    InitializeListHead(&gFormSetModel.VarStores);
    gFormSetModel.VarStoresReady = TRUE;
  }
}

VarStoreIdRecord *CreateVarStoreIdRecord(UINT16 Class, UINT16 VarStoreId) {
  auto *Record = static_cast<VarStoreIdRecord *>(AllocateZeroPool(sizeof(VarStoreIdRecord)));
  if (Record != nullptr) {
    Record->Signature  = VarStoreIdRecordSig;
    Record->Class      = Class;
    Record->VarStoreId = VarStoreId;
  }
  return Record;
}

EFI_STATUS RegisterVarStore(FormSetRecord *FormSet, CONST UINT8 *VarStoreOpCode) {
  if (FormSet == nullptr || VarStoreOpCode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return RegisterVarStoreOpcode(FormSet, StreamOpcode(VarStoreOpCode));
}

VOID VisitVarStoreOpcode(FormSetRecord *FormSet, const Qz::IfrOpcode &VarStore) {
  RegisterVarStoreOpcode(FormSet, VarStore); // a varstore that cannot be loaded leaves its statements valueless
}

EFI_STATUS ConfigToVarStoreBuffer(UINT8 *Buffer, UINTN Size, CHAR16 *ConfigResp) {
  if (Buffer == nullptr || Size == 0 || ConfigResp == nullptr || gHiiConfigRouting == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN      BlockSize = Size;
  EFI_STRING Progress  = nullptr;
  return gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, ConfigResp, Buffer, &BlockSize, &Progress);
}

VarStoreNode *FindVarStore(UINT16 VarStoreId) {
  return FindNode([&](VarStoreNode *Node) { return Node->Buffer != nullptr && HoldsId(Node, VarStoreId); });
}

UINT8 *FindVarStoreBuffer(UINT16 VarStoreId) {
  VarStoreNode *Node = FindVarStore(VarStoreId);
  return Node != nullptr ? Node->Buffer : nullptr;
}

UINT8 *FindAnswer(UINT16 VarStoreId, UINT16 VarOffset, UINTN Width) {
  VarStoreNode *Node = FindVarStore(VarStoreId);
  if (Node == nullptr || Width > Node->Size || VarOffset > Node->Size - Width) {
    return nullptr;
  }
  return Node->Buffer + VarOffset;
}

EFI_STATUS GetVarStoreNameAndGuid(VOID *Statement, UINT16 VarStoreId, CHAR16 **Name, EFI_GUID *Guid) {
  (VOID) Statement;
  if (Name == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VarStoreNode *Node = FindNode([&](VarStoreNode *Candidate) { return HoldsId(Candidate, VarStoreId); });
  if (Node == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Name = Qz::PoolString::CopyOf(Node->Name).Release();
  if (*Name == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyGuid(Guid, &Node->Guid);
  return EFI_SUCCESS;
}
