// Load options: the in-memory record, the variable layout with the platform trailer, and the order variables
// BootOrder, DriverOrder and BootNext.
#include "BootManagerInternal.h"

extern "C" {
#include <Guid/StatusCodeDataTypeVariable.h>
#include <Library/ReportStatusCodeLib.h>
}

namespace {

using Qz::ByteSpan;
using Qz::PoolPtr;

/// The fixed head of a load-option variable: Attributes, then FilePathListLength; the description follows.
#pragma pack(1)
struct LoadOptionHeader {
  UINT32 Attributes;
  UINT16 FilePathListLength;
};
#pragma pack()
static_assert(sizeof(LoadOptionHeader) == 6);

/// Reported when a variable write fails: a boot-services driver error of the platform's own range.
constexpr EFI_STATUS_CODE_VALUE SetVariableErrorCode = EFI_SOFTWARE_DXE_BS_DRIVER | EFI_OEM_SPECIFIC | 0x2;
static_assert(SetVariableErrorCode == 0x03058002);

constexpr UINT32 OrderVariableAttributes = Bm::StoredVariableAttributes;

/// "Boot####" or "Driver####" of a number.
struct OptionName {
  CHAR16 Text[16];
};
OptionName NameOf(UINT32 OptionType, UINTN Number) {
  OptionName Name{};
  UnicodeSPrint(Name.Text, sizeof Name.Text, OptionType == LoadOptionTypeDriver ? u"Driver%04x"_s : u"Boot%04x"_s,
                Number);
  return Name;
}

const CHAR16 *OrderNameOf(UINT32 OptionType) {
  return OptionType == LoadOptionTypeDriver ? u"DriverOrder"_s : u"BootOrder"_s;
}

BOOLEAN SameText(const CHAR16 *A, const CHAR16 *B) {
  return StrCmp(A != nullptr ? A : u""_s, B != nullptr ? B : u""_s) == 0;
}

BOOLEAN SameOptionalData(const BootManagerLoadOption &A, const BootManagerLoadOption &B) {
  if (A.OptionalDataSize != B.OptionalDataSize) {
    return FALSE;
  }
  if (A.OptionalDataSize == 0 || A.OptionalData == nullptr || B.OptionalData == nullptr) {
    return A.OptionalDataSize == 0 || A.OptionalData == B.OptionalData;
  }
  return CompareMem(A.OptionalData, B.OptionalData, A.OptionalDataSize) == 0;
}

/// The description, path and optional data of Key equal those of Other (Other's path at least as long).
BOOLEAN SameContents(const BootManagerLoadOption &Key, const BootManagerLoadOption &Other) {
  return SameText(Key.Description, Other.Description) && Bm::PathBeginsWithWhole(Key.FilePath, Other.FilePath) &&
         SameOptionalData(Key, Other);
}

} // namespace

namespace Bm {

OrderVariable ReadOrderVariable(const CHAR16 *Name) {
  OrderVariable     Order;
  Qz::VariableBytes Bytes = Qz::ReadVariableBytes(Name, gEfiGlobalVariableGuid);
  Order.Status            = Bytes.Status;
  if (!EFI_ERROR(Bytes.Status)) {
    Order.Count   = Bytes.Bytes.Count() / sizeof(UINT16);
    Order.Numbers = PoolPtr<UINT16>(reinterpret_cast<UINT16 *>(Bytes.Bytes.Release()));
  }
  return Order;
}

BOOLEAN ReadBootNext(UINT16 &Number) {
  Qz::VariableBytes Bytes = Qz::ReadVariableBytes(u"BootNext"_s, gEfiGlobalVariableGuid);
  // Anything but one UINT16 counts as no BootNext.
  if (EFI_ERROR(Bytes.Status) || Bytes.Bytes.Count() != sizeof(UINT16)) {
    return FALSE;
  }
  CopyMem(&Number, Bytes.Bytes.Data(), sizeof Number);
  return TRUE;
}

EFI_STATUS WriteOrderVariable(const CHAR16 *Name, const UINT16 *Numbers, UINTN Count) {
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, OrderVariableAttributes,
                          Count * sizeof(UINT16), const_cast<UINT16 *>(Numbers));
}

EFI_STATUS ParseLoadOption(const CHAR16 *Name, ByteSpan Bytes, BootManagerLoadOption &Option) {
  if (!BmValidateLoadOptionVariable(Bytes.Data(), Bytes.Size())) {
    return EFI_INVALID_PARAMETER;
  }
  LoadOptionHeader Header;
  Bytes.Read(0, Header);
  UINTN DescriptionSize = Bm::DescriptionSizeIn(Bytes);
  UINTN PathOffset      = sizeof(LoadOptionHeader) + DescriptionSize;
  UINTN DataOffset      = PathOffset + Header.FilePathListLength;

  // The trailer is the last 8 bytes, and only when they follow the path list whole.
  UINTN             After = Bytes.Size() - DataOffset;
  LoadOptionTrailer Trailer{};
  BOOLEAN           HasTrailer = After >= sizeof Trailer && Bytes.Read(Bytes.Size() - sizeof Trailer, Trailer) &&
                       Trailer.Signature == LoadOptionTrailerSignature;
  UINTN DataSize = After - (HasTrailer ? sizeof Trailer : 0);

  // The number: the four characters after "Boot" or "Driver"; the rest of the name is not looked at.
  UINT32 OptionType = Name[0] == L'B' ? LoadOptionTypeBoot : LoadOptionTypeDriver;
  UINTN  Digit      = OptionType == LoadOptionTypeBoot ? 4 : 6;
  for (UINTN Skip = 0; Skip < Digit && Name[0] != 0; Skip++) {
    Name++;
  }
  UINTN Number = 0;
  for (UINTN Index = 0; Index < 4; Index++) {
    Number = Number * 0x10 + BmCharToUint(*Name);
    if (*Name != 0) {
      Name++;
    }
  }

  // The description is copied to an aligned buffer; the variable's bytes need not be.
  PoolPtr<CHAR16> Description = PoolPtr<CHAR16>::CopyOf(Bytes.Data() + sizeof(LoadOptionHeader), DescriptionSize);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path =
      PoolPtr<EFI_DEVICE_PATH_PROTOCOL>::CopyOf(Bytes.Data() + PathOffset, Header.FilePathListLength);
  if (!Description || !Path) {
    return EFI_OUT_OF_RESOURCES;
  }
  return EfiBootManagerInitializeLoadOption(&Option, Number, OptionType, Header.Attributes, Description.Get(),
                                            Path.Get(), DataSize != 0 ? Bytes.Data() + DataOffset : nullptr,
                                            static_cast<UINT32>(DataSize), HasTrailer ? &Trailer : nullptr);
}

UINTN DescriptionSizeIn(ByteSpan Bytes) {
  for (UINTN Offset = sizeof(LoadOptionHeader); Bytes.Holds(Offset, sizeof(CHAR16)); Offset += sizeof(CHAR16)) {
    UINT16 Character = 0;
    Bytes.Read(Offset, Character);
    if (Character == 0) {
      return Offset + sizeof(CHAR16) - sizeof(LoadOptionHeader);
    }
  }
  return 0;
}

} // namespace Bm

EFI_STATUS EfiBootManagerInitializeLoadOption(BootManagerLoadOption *Option, UINTN OptionNumber, UINT32 OptionType,
                                              UINT32 Attributes, const CHAR16 *Description,
                                              const EFI_DEVICE_PATH_PROTOCOL *FilePath, const UINT8 *OptionalData,
                                              UINT32 OptionalDataSize, const LoadOptionTrailer *Trailer) {
  if (Option == nullptr || Description == nullptr || FilePath == nullptr ||
      (OptionalData == nullptr) != (OptionalDataSize == 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN PathSize = GetDevicePathSize(FilePath);
  if (PathSize == 0) {
    return EFI_INVALID_PARAMETER;
  }
  PoolPtr<CHAR16>                   DescriptionCopy = PoolPtr<CHAR16>::CopyOf(Description, StrSize(Description));
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> PathCopy        = PoolPtr<EFI_DEVICE_PATH_PROTOCOL>::CopyOf(FilePath, PathSize);
  PoolPtr<UINT8>                    DataCopy;
  if (OptionalData != nullptr) {
    DataCopy = PoolPtr<UINT8>::CopyOf(OptionalData, OptionalDataSize);
  }
  if (!DescriptionCopy || !PathCopy || (OptionalData != nullptr && !DataCopy)) {
    return EFI_OUT_OF_RESOURCES;
  }

  ZeroMem(Option, sizeof *Option);
  Option->OptionNumber = OptionNumber;
  Option->OptionType   = OptionType;
  Option->Attributes   = Attributes;
  Option->Description  = DescriptionCopy.Release();
  Option->FilePath     = PathCopy.Release();
  Option->OptionalData = DataCopy.Release();
  if (Option->OptionalData != nullptr) {
    Option->OptionalDataSize = OptionalDataSize;
  }
  if (Trailer != nullptr) {
    Option->TrailerAttributes = Trailer->TrailerAttributes;
    Option->Signature         = Trailer->Signature;
  }
  Option->Signature = LoadOptionTrailerSignature;
  return EFI_SUCCESS;
}

EFI_STATUS EfiBootManagerLoadOptionToVariable(BootManagerLoadOption *Option) {
  // A record without a number, or with data it does not hold, has no variable to become.
  if (Option == nullptr || Option->FilePath == nullptr || Option->OptionType > LoadOptionTypeDriver ||
      Option->OptionNumber > MAX_UINT16 || (Option->OptionalDataSize != 0 && Option->OptionalData == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Description     = Option->Description != nullptr ? Option->Description : u""_s;
  UINTN         DescriptionSize = StrSize(Description);
  UINTN         PathSize        = GetDevicePathSize(Option->FilePath);
  if (PathSize == 0 || PathSize > MAX_UINT16) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size =
      sizeof(LoadOptionHeader) + DescriptionSize + PathSize + Option->OptionalDataSize + sizeof(LoadOptionTrailer);
  auto Buffer = PoolPtr<UINT8>::Zeroed(Size);
  if (!Buffer) {
    return EFI_OUT_OF_RESOURCES;
  }
  Option->Signature = LoadOptionTrailerSignature;

  LoadOptionHeader  Header{Option->Attributes, static_cast<UINT16>(PathSize)};
  LoadOptionTrailer Trailer{Option->TrailerAttributes, Option->Signature};
  UINT8            *Cursor = Buffer.Get();
  Cursor                   = static_cast<UINT8 *>(CopyMem(Cursor, &Header, sizeof Header)) + sizeof Header;
  Cursor                   = static_cast<UINT8 *>(CopyMem(Cursor, Description, DescriptionSize)) + DescriptionSize;
  Cursor                   = static_cast<UINT8 *>(CopyMem(Cursor, Option->FilePath, PathSize)) + PathSize;
  if (Option->OptionalDataSize != 0) {
    Cursor = static_cast<UINT8 *>(CopyMem(Cursor, Option->OptionalData, Option->OptionalDataSize)) +
             Option->OptionalDataSize;
  }
  CopyMem(Cursor, &Trailer, sizeof Trailer);

  OptionName Name = NameOf(Option->OptionType, Option->OptionNumber);
  return gRT->SetVariable(Name.Text, &gEfiGlobalVariableGuid, OrderVariableAttributes, Size, Buffer.Get());
}

EFI_STATUS BmGetFreeOptionNumber(const CHAR16 *OrderVariableName, UINT16 *Number) {
  if (OrderVariableName == nullptr || Number == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Bm::OrderVariable Order = Bm::ReadOrderVariable(OrderVariableName);
  if (EFI_ERROR(Order.Status) && Order.Status != EFI_NOT_FOUND) {
    return Order.Status;
  }
  UINT16  Next    = 0;
  BOOLEAN HasNext = OrderVariableName[0] == L'B' && Bm::ReadBootNext(Next);

  // Among Count + 2 candidates at least one is free; mark the taken ones.
  UINTN Candidates = Order.Count + 2;
  auto  Taken      = Qz::PoolArray<UINT8>::Zeroed(Candidates);
  if (!Taken) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Order.Count; Index++) {
    if (Order.Numbers.Get()[Index] < Candidates) {
      Taken[Order.Numbers.Get()[Index]] = 1;
    }
  }
  if (HasNext && Next < Candidates) {
    Taken[Next] = 1;
  }
  for (UINTN Candidate = 0; Candidate < Candidates && Candidate <= MAX_UINT16; Candidate++) {
    if (Taken[Candidate] == 0) {
      *Number = static_cast<UINT16>(Candidate);
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS BmAddOptionNumberToOrderVariable(const CHAR16 *OrderVariableName, UINT16 Number) {
  Bm::OrderVariable Order = Bm::ReadOrderVariable(OrderVariableName);
  // Only a missing order starts afresh; an order that could not be read is never overwritten.
  if (EFI_ERROR(Order.Status) && Order.Status != EFI_NOT_FOUND) {
    return Order.Status;
  }
  for (UINTN Index = 0; Index < Order.Count; Index++) {
    if (Order.Numbers.Get()[Index] == Number) {
      return EFI_ALREADY_STARTED;
    }
  }
  auto Longer = Qz::PoolArray<UINT16>::Zeroed(Order.Count + 1);
  if (!Longer) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Order.Count != 0) {
    CopyMem(Longer.Data(), Order.Numbers.Get(), Order.Count * sizeof(UINT16));
  }
  Longer[Order.Count] = Number;
  return Bm::WriteOrderVariable(OrderVariableName, Longer.Data(), Longer.Count());
}

EFI_STATUS EfiBootManagerAddLoadOptionVariable(BootManagerLoadOption *Option) {
  if (Option == nullptr || Option->OptionType > LoadOptionTypeDriver) {
    return EFI_INVALID_PARAMETER;
  }
  if (Option->OptionNumber == LoadOptionNumberUnassigned) {
    UINT16     Number = 0;
    EFI_STATUS Status = BmGetFreeOptionNumber(OrderNameOf(Option->OptionType), &Number);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Option->OptionNumber = Number;
  }
  if (Option->OptionNumber > MAX_UINT16) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status =
      BmAddOptionNumberToOrderVariable(OrderNameOf(Option->OptionType), static_cast<UINT16>(Option->OptionNumber));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = EfiBootManagerLoadOptionToVariable(Option);
  if (EFI_ERROR(Status)) {
    EfiBootManagerDeleteLoadOptionVariable(Option->OptionNumber, Option->OptionType);
  }
  return Status;
}

EFI_STATUS BmDeleteOptionNumberFromOrders(const CHAR16 *OrderVariableName, UINT16 Number) {
  Bm::OrderVariable Order = Bm::ReadOrderVariable(OrderVariableName);
  if (EFI_ERROR(Order.Status)) {
    return Order.Status == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  }
  UINT16 *Numbers = Order.Numbers.Get();
  UINTN   Found   = 0;
  while (Found < Order.Count && Numbers[Found] != Number) {
    Found++;
  }
  if (Found == Order.Count) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = Found; Index + 1 < Order.Count; Index++) {
    Numbers[Index] = Numbers[Index + 1];
  }
  EFI_STATUS Status = Bm::WriteOrderVariable(OrderVariableName, Numbers, Order.Count - 1);
  // The UEFI boot-order record follows BootOrder only: a driver number is another option, and a number that is
  // still in BootOrder after a failed write keeps its entry.
  if (!EFI_ERROR(Status) && StrCmp(OrderVariableName, u"BootOrder"_s) == 0) {
    DeleteFromPlatformBootOrder(PLATFORM_UEFI_BOOT_ORDER_NAME, Number);
  }
  return Status;
}

EFI_STATUS EfiBootManagerDeleteLoadOptionVariable(UINTN OptionNumber, UINT32 OptionType) {
  if (OptionNumber > MAX_UINT16) {
    return EFI_INVALID_PARAMETER;
  }
  return BmDeleteOptionNumberFromOrders(OptionType == LoadOptionTypeBoot ? u"BootOrder"_s : u"DriverOrder"_s,
                                        static_cast<UINT16>(OptionNumber));
}

BOOLEAN BmValidateLoadOptionVariable(const VOID *Buffer, UINTN Size) {
  ByteSpan Bytes(Buffer, Size);
  if (Bytes.Size() <= sizeof(LoadOptionHeader)) {
    return FALSE;
  }
  UINTN DescriptionSize = Bm::DescriptionSizeIn(Bytes);
  if (DescriptionSize == 0) {
    return FALSE;
  }
  LoadOptionHeader Header;
  Bytes.Read(0, Header);
  UINTN PathOffset = sizeof(LoadOptionHeader) + DescriptionSize;
  if (Header.FilePathListLength == 0 || !Bytes.Holds(PathOffset, Header.FilePathListLength)) {
    return FALSE;
  }
  return Bm::ValidPathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes.Data() + PathOffset),
                           Header.FilePathListLength) != 0;
}

UINTN BmCharToUint(CHAR16 Digit) {
  if (Digit >= L'0' && Digit <= L'9') {
    return Digit - L'0';
  }
  if (Digit >= L'A' && Digit <= L'F') {
    return Digit - L'A' + 10;
  }
  return 0;
}

EFI_STATUS EfiBootManagerVariableToLoadOption(const CHAR16 *VariableName, BootManagerLoadOption *Option,
                                              const EFI_GUID *VendorGuid) {
  if (VendorGuid == nullptr || VariableName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Qz::VariableBytes Variable = Qz::ReadVariableBytes(VariableName, *VendorGuid);
  if (EFI_ERROR(Variable.Status)) {
    return Variable.Status == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  }
  if (!BmValidateLoadOptionVariable(Variable.Bytes.Data(), Variable.Bytes.Count())) {
    return EFI_INVALID_PARAMETER;
  }
  if (Option == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Bm::ParseLoadOption(VariableName, ByteSpan(Variable.Bytes.Data(), Variable.Bytes.Count()), *Option);
}

EFI_STATUS GetBootOptionByNumber(UINT16 OptionNumber, BootManagerLoadOption *Option) {
  OptionName Name = NameOf(LoadOptionTypeBoot, OptionNumber);
  return EfiBootManagerVariableToLoadOption(Name.Text, Option, &gEfiGlobalVariableGuid);
}

BootManagerLoadOption *EfiBootManagerGetLoadOptions(UINTN *Count) {
  *Count                    = 0;
  UINT16            Next    = 0;
  BOOLEAN           HasNext = Bm::ReadBootNext(Next);
  Bm::OrderVariable Order   = Bm::ReadOrderVariable(u"BootOrder"_s);
  if (!HasNext && Order.Count == 0) {
    return nullptr;
  }
  UINTN Slots   = Order.Count + (HasNext ? 1 : 0);
  auto  Options = Qz::PoolArray<BootManagerLoadOption>::Zeroed(Slots);
  if (!Options) {
    return nullptr;
  }
  UINTN Filled = 0;
  for (UINTN Index = 0; Index < Slots; Index++) {
    UINT16     Number = HasNext ? (Index == 0 ? Next : Order.Numbers.Get()[Index - 1]) : Order.Numbers.Get()[Index];
    EFI_STATUS Status = GetBootOptionByNumber(Number, &Options[Filled]);
    if (Status == EFI_NOT_FOUND || Status == EFI_INVALID_PARAMETER) {
      // Missing or damaged: the number leaves the orders, the variable (if any) stays.
      BmDeleteOptionNumberFromOrders(u"BootOrder"_s, Number);
      continue;
    }
    if (EFI_ERROR(Status)) {
      continue;
    }
    if (HasNext && Options[Filled].OptionNumber == Next) {
      Options[Filled].BootNext = TRUE;
    }
    Filled++;
  }
  if (Filled == 0) {
    return nullptr;
  }
  *Count = Filled;
  // A shorter array is only a smaller view of the same allocation: the pool keeps no size.
  return Options.Release();
}

EFI_STATUS EfiBootManagerFreeLoadOption(BootManagerLoadOption *Option) {
  if (Option == nullptr) {
    return EFI_NOT_FOUND;
  }
  FreePoolAndNull(reinterpret_cast<VOID **>(&Option->Description));
  FreePoolAndNull(reinterpret_cast<VOID **>(&Option->FilePath));
  FreePoolAndNull(reinterpret_cast<VOID **>(&Option->OptionalData));
  return EFI_SUCCESS;
}

EFI_STATUS EfiBootManagerFreeLoadOptions(BootManagerLoadOption *Options, UINTN Count) {
  if (Options == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EfiBootManagerFreeLoadOption(&Options[Index]);
  }
  FreePool(Options);
  return EFI_SUCCESS;
}

INTN EfiBootManagerFindLoadOption(const BootManagerLoadOption *Key, const BootManagerLoadOption *Options, UINTN Count,
                                  BOOLEAN CompareAttributes) {
  if (Key == nullptr || Options == nullptr) {
    return -1;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    const BootManagerLoadOption &Other = Options[Index];
    if (Other.OptionType == Key->OptionType && SameContents(*Key, Other) &&
        (!CompareAttributes || Other.Attributes == Key->Attributes)) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}

UINTN BmFindBootOptionNumber(const BootManagerLoadOption *Option) {
  if (Option == nullptr) {
    return LoadOptionNumberUnassigned;
  }
  if (Option->OptionNumber <= MAX_UINT16) {
    BootManagerLoadOption Stored{};
    if (!EFI_ERROR(GetBootOptionByNumber(static_cast<UINT16>(Option->OptionNumber), &Stored))) {
      LoadOptionGuard Guard(Stored);
      if (SameContents(*Option, Stored)) {
        return Option->OptionNumber;
      }
    }
  }
  LoadOptionList Options;
  INTN           Found = EfiBootManagerFindLoadOption(Option, Options.Data(), Options.Count(), FALSE);
  return Found >= 0 ? Options.Data()[Found].OptionNumber : LoadOptionNumberUnassigned;
}

VOID *BmGetVariableAndSize(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *Size) {
  *Size = 0;
  EFI_STATUS Status =
      gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), nullptr, Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  auto Buffer = PoolPtr<VOID>(AllocateZeroPool(*Size));
  if (!Buffer) {
    *Size = 0;
    return nullptr;
  }
  Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), nullptr, Size, Buffer.Get());
  if (EFI_ERROR(Status)) {
    *Size = 0;
    return nullptr;
  }
  return Buffer.Release();
}

EFI_STATUS BmSetVariableAndReportStatusCodeOnError(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                                                   UINTN DataSize, const VOID *Data) {
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), Attributes, DataSize,
                                       const_cast<VOID *>(Data));
  if (!EFI_ERROR(Status)) {
    return Status;
  }
  UINTN NameSize = StrSize(Name);
  UINTN Size     = sizeof(EDKII_SET_VARIABLE_STATUS) + NameSize + DataSize;
  auto  Block    = PoolPtr<EDKII_SET_VARIABLE_STATUS>::Zeroed(Size);
  if (Block) {
    CopyGuid(&Block->Guid, Guid);
    Block->NameSize   = NameSize;
    Block->DataSize   = DataSize;
    Block->SetStatus  = Status;
    Block->Attributes = Attributes;
    auto *Tail        = reinterpret_cast<UINT8 *>(Block.Get() + 1);
    CopyMem(Tail, Name, NameSize);
    if (DataSize != 0) {
      CopyMem(Tail + NameSize, Data, DataSize);
    }
    REPORT_STATUS_CODE_EX(EFI_ERROR_CODE, SetVariableErrorCode, 0, &gEfiCallerIdGuid,
                          &gEdkiiStatusCodeDataTypeVariableGuid, Block.Get(), Size);
  }
  return Status;
}

BOOLEAN CompareBuffers(const VOID *A, UINTN SizeA, const VOID *B, UINTN SizeB) {
  if (A == nullptr || B == nullptr) {
    return A == nullptr && B == nullptr;
  }
  return SizeA == SizeB && CompareMem(A, B, SizeA) == 0;
}
