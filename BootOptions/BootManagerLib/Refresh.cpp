// The boot-option refresh: the bootable devices present are enumerated and reconciled with the Boot#### variables
// and BootOrder. Options it creates carry the auto-create GUID as optional data; options it rewrites keep a copy
// "Boot%08x" under the setup GUID, from which they can be restored.
#include "BootManagerInternal.h"

extern "C" {
#include <Guid/SetupVariable.h>
#include <Library/DxeServicesLib.h>
#include <Protocol/BootEnumerationHook.h>
#include <Protocol/FastBootOverride.h>
#include <Protocol/LoadFile.h>
#include <Protocol/PlatformBdsHook.h>
#include <Protocol/SimpleFileSystem.h>
}

extern "C" EFI_GUID gAutoCreateBootOptionGuid;

BmLegacyRefreshHook gBmLegacyRefreshHook = nullptr;
BmLegacyBootHook    gBmLegacyBootHook    = nullptr;

namespace {

using Qz::PoolPtr;

/// Network descriptions are formatted into this many bytes.
constexpr UINTN NetworkDescriptionBytes = 200;

PlatformBdsHookRecord *mPlatformBdsHook = nullptr;

/// A growing array of records that frees what it still holds.
class OptionArray {
public:
  OptionArray()                               = default;
  OptionArray(const OptionArray &)            = delete;
  OptionArray &operator=(const OptionArray &) = delete;
  ~OptionArray() {
    if (mOptions != nullptr) {
      EfiBootManagerFreeLoadOptions(mOptions, mCount);
    }
  }
  /// Takes over Option's contents; FALSE (and Option freed) when the array cannot grow.
  BOOLEAN Take(BootManagerLoadOption &Option) {
    if (mCount == mCapacity) {
      UINTN Capacity = mCapacity == 0 ? 8 : mCapacity * 2;
      auto *Grown    = static_cast<BootManagerLoadOption *>(ReallocatePool(
             mCapacity * sizeof(BootManagerLoadOption), Capacity * sizeof(BootManagerLoadOption), mOptions));
      if (Grown == nullptr) {
        EfiBootManagerFreeLoadOption(&Option);
        return FALSE;
      }
      mOptions  = Grown;
      mCapacity = Capacity;
    }
    mOptions[mCount++] = Option;
    ZeroMem(&Option, sizeof Option);
    return TRUE;
  }
  BootManagerLoadOption *Release(UINTN *Count) {
    *Count = mCount;
    if (mCount == 0 && mOptions != nullptr) {
      FreePool(mOptions);
      mOptions = nullptr;
    }
    BootManagerLoadOption *Options = mOptions;
    mOptions                       = nullptr;
    mCount                         = 0;
    return Options;
  }
  BootManagerLoadOption *begin() const { return mOptions; }
  BootManagerLoadOption *end() const { return mOptions + mCount; }

private:
  BootManagerLoadOption *mOptions  = nullptr;
  UINTN                  mCount    = 0;
  UINTN                  mCapacity = 0;
};

struct CopyName {
  CHAR16 Text[16];
};
CopyName CopyNameOf(UINTN Number) {
  CopyName Name{};
  UnicodeSPrint(Name.Text, sizeof Name.Text, u"Boot%08x"_s, Number);
  return Name;
}

struct BootName {
  CHAR16 Text[16];
};
BootName BootNameOf(UINTN Number) {
  BootName Name{};
  UnicodeSPrint(Name.Text, sizeof Name.Text, u"Boot%04x"_s, Number);
  return Name;
}

VOID DeleteVariable(const CHAR16 *Name, const EFI_GUID &Guid) {
  gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), 0, 0, nullptr);
}

VOID DeleteBootOption(UINTN Number) {
  DeleteVariable(BootNameOf(Number).Text, gEfiGlobalVariableGuid);
}

VOID DeleteFromBootOrder(UINTN Number) {
  if (Number <= MAX_UINT16) {
    BmDeleteOptionNumberFromOrders(u"BootOrder"_s, static_cast<UINT16>(Number));
  }
}

BOOLEAN SameText(const CHAR16 *A, const CHAR16 *B) {
  return StrCmp(A != nullptr ? A : u""_s, B != nullptr ? B : u""_s) == 0;
}

BOOLEAN IsAutoCreated(const BootManagerLoadOption &Option) {
  return Option.OptionalDataSize == sizeof(EFI_GUID) &&
         CompareGuid(reinterpret_cast<const EFI_GUID *>(Option.OptionalData), &gAutoCreateBootOptionGuid);
}

/// A device the refresh found, as a record without a number.
VOID AddFound(OptionArray &Found, const CHAR16 *Description, const EFI_DEVICE_PATH_PROTOCOL *Path, UINT32 Class) {
  BootManagerLoadOption Option{};
  LoadOptionTrailer     Trailer{Class, LoadOptionTrailerSignature};
  if (!EFI_ERROR(EfiBootManagerInitializeLoadOption(&Option, LoadOptionNumberUnassigned, LoadOptionTypeBoot,
                                                    LOAD_OPTION_ACTIVE, Description, Path, nullptr, 0, &Trailer))) {
    Found.Take(Option);
  }
}

/// The platform's hook may keep a device out; it decides afresh for each device.
BOOLEAN KeptByHook(BOOT_ENUMERATION_HOOK_PROTOCOL *Hook, EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Hook == nullptr) {
    return TRUE;
  }
  BOOLEAN Keep = TRUE;
  return EFI_ERROR(Hook->ShouldKeep(Path, &Keep)) || Keep;
}

BOOLEAN HasProtocol(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
  VOID *Interface = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, const_cast<EFI_GUID *>(&Protocol), &Interface));
}

BOOLEAN DevicePresent(const BootManagerLoadOption *Option, const EFI_GUID &Protocol, BOOLEAN WithoutBlockIo) {
  if (Option == nullptr || Option->FilePath == nullptr) {
    return FALSE;
  }
  for (EFI_HANDLE Handle : Qz::HandlesWith(Protocol)) {
    if (WithoutBlockIo && HasProtocol(Handle, gEfiBlockIoProtocolGuid)) {
      continue;
    }
    if (Bm::IsPathPrefix(Bm::PathOf(Handle), Option->FilePath) && HasProtocol(Handle, Protocol)) {
      return TRUE;
    }
  }
  return FALSE;
}

/// What one refresh remembers: the enumerated devices it has already given to an option, and the option numbers it
/// has dealt with.
struct RefreshState {
  OptionArray          Taken;
  Qz::PoolArray<UINT8> Handled = Qz::PoolArray<UINT8>::Zeroed((MAX_UINT16 + 1) / 8);

  BOOLEAN FirstTime(UINTN Number) {
    if (Number > MAX_UINT16 || !Handled) {
      return TRUE;
    }
    UINT8  &Byte  = Handled[Number / 8];
    UINT8   Bit   = static_cast<UINT8>(1U << (Number % 8));
    BOOLEAN First = (Byte & Bit) == 0;
    Byte |= Bit;
    return First;
  }
};

/// Moves enumerated entry Index to the taken list.
VOID TakeEnumerated(RefreshState &State, BootManagerLoadOption *Enumerated, UINTN &Count, UINTN Index) {
  BootManagerLoadOption Moved = Enumerated[Index];
  ZeroMem(&Enumerated[Index], sizeof Enumerated[Index]);
  BmRemoveLoadOptionFromArray(Enumerated, Count, Index);
  Count--;
  State.Taken.Take(Moved);
}

/// The device of an enumerated entry holds this option's (expanded) path.
BOOLEAN MatchesDevice(const BootManagerLoadOption &Entry, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return !BmDevicePathEqual(Entry.FilePath, Path) && BmMatchDevicePathOrdered(Entry.FilePath, Path);
}

BOOLEAN InBootOrder(UINTN Number) {
  Bm::OrderVariable Order = Bm::ReadOrderVariable(u"BootOrder"_s);
  for (UINTN Index = 0; !EFI_ERROR(Order.Status) && Index < Order.Count; Index++) {
    if (Order.Numbers.Get()[Index] == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN FilePresent(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN  Size           = 0;
  UINT32 Authentication = 0;
  VOID  *File           = GetFileBufferByFilePath(TRUE, Path, &Size, &Authentication);
  if (File == nullptr) {
    return FALSE;
  }
  FreePool(File);
  return TRUE;
}

BOOLEAN RestoreOrDrop(BootManagerLoadOption *Existing, UINTN Index, BootManagerLoadOption *Enumerated, UINTN &Count,
                      RefreshState &State) {
  BootManagerLoadOption &X    = Existing[Index];
  CopyName               Copy = CopyNameOf(X.OptionNumber);
  BootManagerLoadOption  Saved{};
  BOOLEAN         HasCopy = !EFI_ERROR(EfiBootManagerVariableToLoadOption(Copy.Text, &Saved, &gSetupVariableGuid));
  LoadOptionGuard Guard(Saved);
  BOOLEAN         Restorable = FALSE;
  if (HasCopy) {
    Restorable = (Saved.TrailerAttributes & TrailerBits::Keep) != 0;
    for (UINTN Entry = 0; !Restorable && Entry < Count; Entry++) {
      if (SameText(Enumerated[Entry].Description, Saved.Description) &&
          Bm::PathBeginsWithWhole(Enumerated[Entry].FilePath, Saved.FilePath)) {
        TakeEnumerated(State, Enumerated, Count, Entry);
        Restorable = TRUE;
      }
    }
  }
  if (!Restorable) {
    DeleteFromBootOrder(X.OptionNumber);
    DeleteBootOption(X.OptionNumber);
    DeleteVariable(Copy.Text, gSetupVariableGuid);
    return TRUE;
  }
  Saved.OptionNumber = X.OptionNumber;
  Saved.OptionType   = LoadOptionTypeBoot;
  if (EFI_ERROR(EfiBootManagerLoadOptionToVariable(&Saved))) {
    return TRUE; // the copy stays for another try
  }
  DeleteVariable(Copy.Text, gSetupVariableGuid);
  BootManagerLoadOption Restored{};
  if (!EFI_ERROR(GetBootOptionByNumber(static_cast<UINT16>(X.OptionNumber), &Restored))) {
    Restored.BootNext = X.BootNext;
    EfiBootManagerFreeLoadOption(&X);
    X = Restored;
  }
  return TRUE;
}

BOOLEAN Reconcile(BootManagerLoadOption *Existing, UINTN ExistingCount, UINTN Index, BootManagerLoadOption *Enumerated,
                  UINTN &Count, RefreshState &State) {
  BootManagerLoadOption &X = Existing[Index];
  if (X.OptionNumber > MAX_UINT16) {
    return FALSE;
  }
  BootManagerLoadOption Stored{};
  if (EFI_ERROR(GetBootOptionByNumber(static_cast<UINT16>(X.OptionNumber), &Stored))) {
    return FALSE;
  }
  EfiBootManagerFreeLoadOption(&Stored);

  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(DuplicateDevicePath(X.FilePath));
  if (!Path) {
    return FALSE;
  }
  if (Bm::IsHardDriveShortForm(Path.Get())) {
    EFI_DEVICE_PATH_PROTOCOL *Expanded = Path.Release();
    BmExpandPartitionDevicePath(&Expanded);
    Path.Reset(Expanded);
    if (!Path || !FilePresent(Path.Get())) {
      return RestoreOrDrop(Existing, Index, Enumerated, Count, State);
    }
  }

  // A device that another option of this refresh took already: this option stays as it is.
  for (const BootManagerLoadOption &Taken : State.Taken) {
    if (MatchesDevice(Taken, Path.Get())) {
      return TRUE;
    }
  }
  if (Count == 0) {
    return FALSE;
  }
  UINTN                     Match    = Count;
  EFI_DEVICE_PATH_PROTOCOL *Original = X.FilePath;
  X.FilePath                         = Path.Get();
  for (UINTN Entry = 0; Entry < Count && Match == Count; Entry++) {
    if (MatchesDevice(Enumerated[Entry], Path.Get()) &&
        (BmIsBlockIoDevicePresent(&X) || BmIsFileSystemDevicePresent(&X) || BmIsLoadFileDevicePresent(&X))) {
      Match = Entry;
    }
  }
  X.FilePath = Original;
  if (Match == Count) {
    return FALSE;
  }

  INTN                  Other = EfiBootManagerFindLoadOption(&Enumerated[Match], Existing, ExistingCount, FALSE);
  BootManagerLoadOption Fresh{};
  BOOLEAN               Read = !EFI_ERROR(GetBootOptionByNumber(static_cast<UINT16>(X.OptionNumber), &Fresh));
  LoadOptionGuard       Guard(Fresh);
  if (Other < 0) {
    if (Read && (Fresh.TrailerAttributes & TrailerBits::Rewritten) != 0) {
      TakeEnumerated(State, Enumerated, Count, Match);
    }
    return TRUE;
  }
  // The option takes the device option's place in BootOrder. One that has no place there (an operating system may
  // create an option only for BootNext) would leave the device with nothing in BootOrder: both stay as they are.
  if (Read && !InBootOrder(X.OptionNumber)) {
    return TRUE;
  }
  UINTN Number = X.OptionNumber;
  if (Read) {
    const BootManagerLoadOption &O = Existing[Other];
    if ((O.TrailerAttributes & TrailerBits::Keep) != 0) {
      Fresh.TrailerAttributes = O.TrailerAttributes;
      DeleteFromBootOrder(X.OptionNumber);
      DeleteBootOption(X.OptionNumber);
      BmSaveBootOptionCopy(O.OptionNumber, O.OptionNumber);
      Number = O.OptionNumber;
    } else {
      BmSaveBootOptionCopy(O.OptionNumber, X.OptionNumber);
      DeleteFromBootOrder(O.OptionNumber);
      DeleteBootOption(O.OptionNumber);
    }
  }
  TakeEnumerated(State, Enumerated, Count, Match);
  if (!Read) {
    return TRUE;
  }
  Fresh.TrailerAttributes |= TrailerBits::Rewritten;
  Fresh.OptionNumber = Number;
  EfiBootManagerLoadOptionToVariable(&Fresh);
  return TRUE;
}

VOID UpdateDescriptions(BootManagerLoadOption *Existing, UINTN ExistingCount, const BootManagerLoadOption *Enumerated,
                        UINTN Count) {
  for (UINTN Entry = 0; Entry < Count; Entry++) {
    const BootManagerLoadOption &E = Enumerated[Entry];
    for (UINTN Index = 0; Index < ExistingCount; Index++) {
      BootManagerLoadOption &X = Existing[Index];
      if (IsBootOptionExcludedByPlatform(&X) || (X.TrailerAttributes & TrailerBits::Keep) == 0 ||
          (X.TrailerAttributes & TrailerBits::Frozen) != 0 ||
          (X.TrailerAttributes & TrailerBits::DeviceClassMask) !=
              (E.TrailerAttributes & TrailerBits::DeviceClassMask) ||
          X.OptionType != E.OptionType || SameText(X.Description, E.Description) ||
          !Bm::PathBeginsWithWhole(E.FilePath, X.FilePath) ||
          !CompareBuffers(X.OptionalData, X.OptionalDataSize, E.OptionalData, E.OptionalDataSize) ||
          X.Attributes != E.Attributes) {
        continue;
      }
      CHAR16 *Description = Qz::PoolString::CopyOf(E.Description).Release();
      if (Description != nullptr) {
        FreePoolAndNull(reinterpret_cast<VOID **>(&X.Description));
        X.Description = Description;
        if (X.OptionNumber <= MAX_UINT16) {
          EfiBootManagerLoadOptionToVariable(&X);
        }
      }
      break;
    }
  }
}

} // namespace

BOOLEAN IsBootOptionExcludedByPlatform(const BootManagerLoadOption *Option) {
  if (Option == nullptr || Bm::IsBbsPath(Option->FilePath)) {
    return FALSE;
  }
  if (mPlatformBdsHook == nullptr && EFI_ERROR(gBS->LocateProtocol(&gPlatformBdsHookProtocolGuid, nullptr,
                                                                   reinterpret_cast<VOID **>(&mPlatformBdsHook)))) {
    mPlatformBdsHook = nullptr;
    return FALSE;
  }
  const PlatformBdsExcludedDescriptions *List = mPlatformBdsHook->ExcludedDescriptions;
  if (List == nullptr || List->Names == nullptr) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < List->Count; Index++) {
    if (List->Names[Index] != nullptr && SameText(List->Names[Index], Option->Description)) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN BmIsBlockIoDevicePresent(const BootManagerLoadOption *Option) {
  return DevicePresent(Option, gEfiBlockIoProtocolGuid, FALSE);
}

BOOLEAN BmIsFileSystemDevicePresent(const BootManagerLoadOption *Option) {
  return DevicePresent(Option, gEfiSimpleFileSystemProtocolGuid, TRUE);
}

BOOLEAN BmIsLoadFileDevicePresent(const BootManagerLoadOption *Option) {
  return DevicePresent(Option, gEfiLoadFileProtocolGuid, FALSE);
}

VOID BmRemoveLoadOptionFromArray(BootManagerLoadOption *Options, UINTN Count, UINTN Index) {
  if (Options == nullptr || Index >= Count) {
    return;
  }
  EfiBootManagerFreeLoadOption(&Options[Index]);
  for (UINTN Later = Index; Later + 1 < Count; Later++) {
    Options[Later] = Options[Later + 1];
  }
  ZeroMem(&Options[Count - 1], sizeof Options[Count - 1]);
}

BOOLEAN BmTakeEnumeratedMatch(const BootManagerLoadOption *Option, BootManagerLoadOption *Enumerated, UINTN *Count) {
  if (Option == nullptr || Enumerated == nullptr || Count == nullptr) {
    return FALSE;
  }
  for (UINTN Entry = 0; Entry < *Count; Entry++) {
    if (SameText(Enumerated[Entry].Description, Option->Description) &&
        Bm::PathBeginsWithWhole(Enumerated[Entry].FilePath, Option->FilePath)) {
      BmRemoveLoadOptionFromArray(Enumerated, *Count, Entry);
      (*Count)--;
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS BmSaveBootOptionCopy(UINTN SourceNumber, UINTN CopyNumber) {
  Qz::VariableBytes Source = Qz::ReadVariableBytes(BootNameOf(SourceNumber).Text, gEfiGlobalVariableGuid);
  if (EFI_ERROR(Source.Status)) {
    return Source.Status;
  }
  return gRT->SetVariable(CopyNameOf(CopyNumber).Text, &gSetupVariableGuid, Bm::StoredVariableAttributes,
                          Source.Bytes.Count(), Source.Bytes.Data());
}

EFI_STATUS BmRestoreBootOptionFromCopy(UINTN Number) {
  CopyName          Copy  = CopyNameOf(Number);
  Qz::VariableBytes Saved = Qz::ReadVariableBytes(Copy.Text, gSetupVariableGuid);
  if (EFI_ERROR(Saved.Status)) {
    return Saved.Status;
  }
  EFI_STATUS Status = gRT->SetVariable(BootNameOf(Number).Text, &gEfiGlobalVariableGuid, Bm::StoredVariableAttributes,
                                       Saved.Bytes.Count(), Saved.Bytes.Data());
  if (!EFI_ERROR(Status)) {
    DeleteVariable(Copy.Text, gSetupVariableGuid);
  }
  return Status;
}

BootManagerLoadOption *BmEnumerateBootOptions(UINTN *Count) {
  OptionArray                     Found;
  BOOT_ENUMERATION_HOOK_PROTOCOL *Hook = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gBootEnumerationHookProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Hook)))) {
    Hook = nullptr;
  }

  // Removable media first, then fixed disks; partitions are not boot devices of their own.
  for (BOOLEAN Removable : {TRUE, FALSE}) {
    for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiBlockIoProtocolGuid)) {
      EFI_BLOCK_IO_PROTOCOL    *BlockIo = nullptr;
      EFI_DEVICE_PATH_PROTOCOL *Path    = Bm::PathOf(Handle);
      if (Path == nullptr ||
          EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) ||
          BlockIo == nullptr || BlockIo->Media == nullptr || BlockIo->Media->LogicalPartition ||
          BlockIo->Media->RemovableMedia != Removable) {
        continue;
      }
      Qz::PoolString Description(BmGetBootDescription(Handle));
      if (!Description || !KeptByHook(Hook, Path)) {
        continue;
      }
      AddFound(Found, Description.Get(), Path,
               Removable ? TrailerBits::DeviceClassRemovable : TrailerBits::DeviceClassOther);
    }
  }

  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiSimpleFileSystemProtocolGuid)) {
    EFI_DEVICE_PATH_PROTOCOL *Path = Bm::PathOf(Handle);
    if (Path == nullptr || HasProtocol(Handle, gEfiBlockIoProtocolGuid) || !KeptByHook(Hook, Path)) {
      continue;
    }
    AddFound(Found, u"UEFI Non-Block Boot Device"_s, Path, 0);
  }

  if (IsNetworkBootEnabled()) {
    for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiLoadFileProtocolGuid)) {
      EFI_DEVICE_PATH_PROTOCOL *Path = Bm::PathOf(Handle);
      if (Path == nullptr || !KeptByHook(Hook, Path)) {
        continue;
      }
      Qz::PoolString Kind(BmGetMiscDescription(Handle));
      Qz::PoolString Controller(BmGetLoadFileControllerName(Handle));
      CHAR16         Description[NetworkDescriptionBytes / sizeof(CHAR16)] = {};
      if (Controller) {
        UnicodeSPrint(Description, sizeof Description, u"%s - %s"_s, Kind.Text(), Controller.Get());
      } else {
        UnicodeSPrint(Description, sizeof Description, u"%s"_s, Kind.Text());
      }
      AddFound(Found, Description, Path, 0);
    }
  }
  return Found.Release(Count);
}

VOID BmRestoreBootOptionsFromCopies(const BootManagerLoadOption *Enumerated, UINTN Count) {
  Bm::OrderVariable Order = Bm::ReadOrderVariable(u"BootOrder"_s);
  for (UINTN Index = 0; Index < Order.Count; Index++) {
    UINT16                Number = Order.Numbers.Get()[Index];
    BootManagerLoadOption Option{};
    if (EFI_ERROR(GetBootOptionByNumber(Number, &Option))) {
      continue;
    }
    LoadOptionGuard Guard(Option);
    if (Bm::IsBbsPath(Option.FilePath) || (Option.TrailerAttributes & TrailerBits::Keep) == 0 ||
        (Option.TrailerAttributes & TrailerBits::Frozen) != 0) {
      continue;
    }
    BOOLEAN Present = FALSE;
    for (UINTN Entry = 0; Entry < Count && !Present; Entry++) {
      Present = Enumerated[Entry].OptionType == Option.OptionType &&
                SameText(Enumerated[Entry].Description, Option.Description) &&
                Bm::PathBeginsWithWhole(Option.FilePath, Enumerated[Entry].FilePath);
    }
    if (Present) {
      continue;
    }
    if ((Option.Attributes & LOAD_OPTION_ACTIVE) == 0) {
      BmDeleteOptionNumberFromOrders(u"BootOrder"_s, Number);
    } else {
      BmRestoreBootOptionFromCopy(Number);
    }
  }
}

EFI_STATUS EfiBootManagerRefreshAllBootOption() {
  VOID      *Override = nullptr;
  EFI_STATUS Status   = gBS->LocateProtocol(&gFastBootOverrideProtocolGuid, nullptr, &Override);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  {
    UINTN                  Count      = 0;
    BootManagerLoadOption *Enumerated = BmEnumerateBootOptions(&Count);
    BmRestoreBootOptionsFromCopies(Enumerated, Count);
    UINTN                  ExistingCount = 0;
    BootManagerLoadOption *Existing      = EfiBootManagerGetLoadOptions(&ExistingCount);
    Qz::ScopeGuard         Free([&] {
      if (Enumerated != nullptr) {
        EfiBootManagerFreeLoadOptions(Enumerated, Count);
      }
      if (Existing != nullptr) {
        EfiBootManagerFreeLoadOptions(Existing, ExistingCount);
      }
    });

    for (BootManagerLoadOption *Option = Enumerated; Option != nullptr && Option < Enumerated + Count; Option++) {
      Option->OptionalData     = static_cast<UINT8 *>(AllocateCopyPool(sizeof(EFI_GUID), &gAutoCreateBootOptionGuid));
      Option->OptionalDataSize = Option->OptionalData != nullptr ? sizeof(EFI_GUID) : 0;
    }

    RefreshState State;
    for (UINTN Index = 0; Index < ExistingCount; Index++) {
      BootManagerLoadOption &X = Existing[Index];
      if (IsBootOptionExcludedByPlatform(&X) || Bm::IsBbsPath(X.FilePath) ||
          !(Bm::IsHardDriveShortForm(X.FilePath) || IsAutoCreated(X)) || !State.FirstTime(X.OptionNumber)) {
        continue;
      }
      if (!Reconcile(Existing, ExistingCount, Index, Enumerated, Count, State) &&
          EfiBootManagerFindLoadOption(&X, Enumerated, Count, TRUE) < 0 &&
          (X.TrailerAttributes & TrailerBits::Keep) == 0 && X.OptionNumber < LoadOptionNumberUnassigned) {
        DeleteFromBootOrder(X.OptionNumber);
      }
    }

    for (UINTN Index = 0; Index < ExistingCount; Index++) {
      if ((Existing[Index].TrailerAttributes & TrailerBits::Keep) != 0) {
        Existing[Index].Attributes = LOAD_OPTION_ACTIVE;
      }
    }
    UpdateDescriptions(Existing, ExistingCount, Enumerated, Count);

    for (UINTN Entry = 0; Entry < Count; Entry++) {
      if (EfiBootManagerFindLoadOption(&Enumerated[Entry], Existing, ExistingCount, TRUE) < 0) {
        EfiBootManagerAddLoadOptionVariable(&Enumerated[Entry]);
      }
    }
  }
  return gBmLegacyRefreshHook != nullptr ? gBmLegacyRefreshHook() : EFI_SUCCESS;
}
