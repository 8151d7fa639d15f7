// "Save Custom Defaults": the browser's current answers of every buffer varstore that any registered form set
// declares are copied into boot-services variables named after the varstore with "_CUSTOM_BS" appended; the
// platform's defaults service is then told. Other drivers' packages are outside bytes: every length is checked
// before it is followed.
#include "SetupDriver.h"

#include <Cpp/Pool.h>

extern "C" {
#include <Library/HiiLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/HiiDatabase.h>
}

namespace {

using Qz::ByteSpan;
using Qz::PoolArray;

constexpr UINT32 VarStoreSignature = SIGNATURE_32('V', 'S', 'T', 'G');
constexpr UINTN  OpCodeHeaderSize  = sizeof(EFI_IFR_OP_HEADER);
constexpr UINTN  VarStoreFixedSize = OFFSET_OF(EFI_IFR_VARSTORE, Name);
static_assert(VarStoreFixedSize == 22);

/// One distinct varstore: name and GUID, with the size of its first declaration.
struct DefaultsVarStore {
  UINT32     Signature;
  LIST_ENTRY Link;
  EFI_GUID   Guid;
  CHAR16    *Name;
  UINT16     Size;
};

/// Calls Visit (offset, length) for each package of an exported package list; stops at a length that does not fit.
template <class Visit>
void ForEachPackage(ByteSpan List, Visit &&Visitor) {
  UINTN Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (Offset + sizeof(EFI_HII_PACKAGE_HEADER) <= List.Size()) {
    EFI_HII_PACKAGE_HEADER Header;
    List.Read(Offset, Header);
    if (Header.Length < sizeof(EFI_HII_PACKAGE_HEADER) || !List.Holds(Offset, Header.Length) ||
        Header.Type == EFI_HII_PACKAGE_END) {
      return;
    }
    if (!Visitor(Header.Type, List.Sub(Offset, Header.Length))) {
      return;
    }
    Offset += Header.Length;
  }
}

/// Calls Visit (opcode, its bytes) for each opcode of Ifr from Start; stops at a length below 2 or past the end.
template <class Visit>
void ForEachOpCode(ByteSpan Ifr, UINTN Start, Visit &&Visitor) {
  UINTN Offset = Start;
  while (Offset + OpCodeHeaderSize <= Ifr.Size()) {
    UINT8 Length = Ifr[Offset + 1] & 0x7F;
    if (Length < OpCodeHeaderSize || !Ifr.Holds(Offset, Length)) {
      return;
    }
    if (!Visitor(Ifr[Offset], Ifr.Sub(Offset, Length), Offset)) {
      return;
    }
    Offset += Length;
  }
}

void FreeVarStores(LIST_ENTRY *Head) {
  while (!IsListEmpty(Head)) {
    auto *Entry = BASE_CR(GetFirstNode(Head), DefaultsVarStore, Link);
    RemoveEntryList(&Entry->Link);
    if (Entry->Name != nullptr) {
      FreePool(Entry->Name);
    }
    FreePool(Entry);
  }
  FreePool(Head);
}

DefaultsVarStore *FindVarStore(LIST_ENTRY *Head, const EFI_GUID &Guid, const CHAR16 *Name) {
  for (LIST_ENTRY *Link = GetFirstNode(Head); !IsNull(Head, Link); Link = GetNextNode(Head, Link)) {
    auto *Entry = BASE_CR(Link, DefaultsVarStore, Link);
    if (CompareGuid(&Entry->Guid, &Guid) && StrCmp(Entry->Name, Name) == 0) {
      return Entry;
    }
  }
  return nullptr;
}

/// Adds the varstore an EFI_IFR_VARSTORE opcode declares, unless it is known already. The name ends at its NUL
/// or at the opcode's end, whichever comes first.
void AddVarStore(LIST_ENTRY *Head, ByteSpan OpCode) {
  if (OpCode.Size() <= VarStoreFixedSize) {
    return;
  }
  EFI_GUID Guid;
  UINT16   Size = 0;
  OpCode.Read(OFFSET_OF(EFI_IFR_VARSTORE, Guid), Guid);
  OpCode.Read(OFFSET_OF(EFI_IFR_VARSTORE, Size), Size);
  ByteSpan Ascii  = OpCode.Sub(VarStoreFixedSize);
  UINTN    Length = 0;
  while (Length < Ascii.Size() && Ascii[Length] != 0) {
    Length++;
  }
  if (Length == 0) {
    return;
  }
  auto Name = PoolArray<CHAR16>::Zeroed(Length + 1);
  if (!Name) {
    return;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Name[Index] = Ascii[Index];
  }
  if (FindVarStore(Head, Guid, Name.Data()) != nullptr) {
    return; // the first declaration wins
  }
  auto *Entry = static_cast<DefaultsVarStore *>(AllocateZeroPool(sizeof(DefaultsVarStore)));
  if (Entry == nullptr) {
    return;
  }
  Entry->Signature = VarStoreSignature;
  Entry->Guid      = Guid;
  Entry->Name      = Name.Release();
  Entry->Size      = Size;
  InsertTailList(Head, &Entry->Link);
}

} // namespace

/// The opcodes of the first forms package of Handle's package list that holds a form set, from that opcode to the
/// package's end, in new pool memory.
EFI_STATUS GetFormSetOpCodes(IN EFI_HII_HANDLE Handle, OUT UINTN *IfrLength, OUT UINT8 **Ifr) {
  if (Handle == nullptr || IfrLength == nullptr || Ifr == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Ifr              = nullptr;
  *IfrLength        = 0;
  UINTN      Size   = 0;
  EFI_STATUS Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  auto Exported = PoolArray<UINT8>::Zeroed(Size);
  if (!Exported) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Size,
                                            reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Exported.Data()));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ByteSpan List(Exported.Data(), Size < Exported.Count() ? Size : Exported.Count());

  Status = EFI_NOT_FOUND;
  ForEachPackage(List, [&](UINT8 Type, ByteSpan Package) {
    if (Type != EFI_HII_PACKAGE_FORMS) {
      return true;
    }
    bool Found = false;
    ForEachOpCode(Package, sizeof(EFI_HII_PACKAGE_HEADER), [&](UINT8 OpCode, ByteSpan, UINTN Offset) {
      if (OpCode != EFI_IFR_FORM_SET_OP) {
        return true;
      }
      ByteSpan Rest = Package.Sub(Offset);
      *Ifr          = static_cast<UINT8 *>(AllocateCopyPool(Rest.Size(), Rest.Data()));
      Status        = *Ifr != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
      *IfrLength    = *Ifr != nullptr ? Rest.Size() : 0;
      Found         = true;
      return false;
    });
    return !Found;
  });
  return Status;
}

/// Every distinct buffer varstore of the registered form sets, in the order first declared; NULL without memory.
LIST_ENTRY *CollectVarStoreDefaults() {
  auto *Head = static_cast<LIST_ENTRY *>(AllocateZeroPool(sizeof(LIST_ENTRY)));
  if (Head == nullptr) {
    return nullptr;
  }
  InitializeListHead(Head);
  EFI_HII_HANDLE *Handles = HiiGetHiiHandles(nullptr);
  if (Handles == nullptr) {
    return Head;
  }
  for (UINTN Index = 0; Handles[Index] != nullptr; Index++) {
    UINTN  Length = 0;
    UINT8 *Ifr    = nullptr;
    if (EFI_ERROR(GetFormSetOpCodes(Handles[Index], &Length, &Ifr))) {
      continue;
    }
    ForEachOpCode(ByteSpan(Ifr, Length), 0, [&](UINT8 OpCode, ByteSpan Bytes, UINTN) {
      if (OpCode == EFI_IFR_VARSTORE_OP) {
        AddVarStore(Head, Bytes);
      }
      return true;
    });
    FreePool(Ifr);
  }
  FreePool(Handles);
  return Head;
}

EFI_STATUS SaveCustomDefaults() {
  LIST_ENTRY *Head = CollectVarStoreDefaults();
  if (Head == nullptr) {
    return EFI_OUT_OF_RESOURCES; // nothing written, nobody told
  }
  for (LIST_ENTRY *Link = GetFirstNode(Head); !IsNull(Head, Link); Link = GetNextNode(Head, Link)) {
    auto *Entry  = BASE_CR(Link, DefaultsVarStore, Link);
    auto  Buffer = PoolArray<UINT8>::Zeroed(Entry->Size);
    if (!Buffer || !HiiGetBrowserData(&Entry->Guid, Entry->Name, Entry->Size, Buffer.Data())) {
      continue; // the browser does not hold this varstore
    }
    Qz::PoolString Name(CatSPrint(nullptr, u"%s%s"_s, Entry->Name, u"_CUSTOM_BS"_s));
    if (Name.Get() != nullptr) {
      gRT->SetVariable(Name.Get(), &Entry->Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Entry->Size, Buffer.Data());
    }
  }
  FreeVarStores(Head);

  SETUP_DEFAULTS_PROTOCOL *Defaults = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gSetupDefaultsProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Defaults))) &&
      Defaults != nullptr) {
    InitDefaultsRequest(&gCustomSavedDefaultsRequest);
    Defaults->CustomDefaultsSaved(&gCustomSavedDefaultsRequest);
  }
  return EFI_SUCCESS;
}
