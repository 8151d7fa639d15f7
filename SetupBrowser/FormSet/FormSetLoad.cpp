// Loading the form sets from the HII database, once per boot: collect the package lists whose form set carries the
// class extension, convert each forms package into form streams and the question index, load the varstores and
// parse every form into its statements.
#include <Cpp/Boot.h>

#include "FormConversion.h"

extern "C" {
#include <Guid/MdeModuleHii.h>
#include <Library/HiiLib.h>
#include <Library/PlatformCommonLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/HiiDatabase.h>
}

const FormSetOperations gFormSetOps = {
    FormSetLoad, FormSetNoOperation, FormSetNoOperation, FormSetQuestionCallback, InvokeConfigAccessCallback,
};

namespace {

/// EFI_IFR_FORM_SET: header, GUID, title, help, flags.
namespace FormSetField {
constexpr UINTN Guid  = 2;
constexpr UINTN Title = 18;
} // namespace FormSetField

/// The class extension: header, EFI_IFR_TIANO_GUID, extended opcode, class.
namespace ClassField {
constexpr UINTN Guid         = 2;
constexpr UINTN ExtendOpCode = 18;
constexpr UINTN Class        = 19;
} // namespace ClassField

/// EFI_IFR_FORM: header, FormId, title.
constexpr UINTN FormTitleField = 4;

/// What the class search found in one forms package.
struct FormSetHeader {
  EFI_GUID      Guid    = {};
  EFI_STRING_ID TitleId = 0;
  UINT16        Class   = 0;
};

/// Looks for the form set's GUID, title and class extension. A package whose opcodes are damaged anywhere is
/// not taken, so that neither the conversion nor any later reader meets the damage.
bool ReadFormSetHeader(Qz::ByteSpan Package, FormSetHeader &Header) {
  Qz::ByteSpan Opcodes = Package.Sub(Qz::HiiPackageWalker::PackageHeaderSize);
  if (!Qz::IsSoundIfr(Opcodes)) {
    return false;
  }
  Qz::IfrOpcodeWalker Walker(Opcodes);
  Qz::IfrOpcode       Opcode;
  while (Walker.Next(Opcode)) {
    if (Opcode.Code == IfrOp::FormSet) {
      Opcode.Read(FormSetField::Guid, Header.Guid);
      Opcode.Read(FormSetField::Title, Header.TitleId);
      continue;
    }
    EFI_GUID Guid         = {};
    UINT8    ExtendOpCode = 0;
    if (Opcode.Code == IfrOp::Guid && Opcode.Read(ClassField::Guid, Guid) && CompareGuid(&Guid, &gEfiIfrTianoGuid) &&
        Opcode.Read(ClassField::ExtendOpCode, ExtendOpCode) && ExtendOpCode == EFI_IFR_EXTEND_OP_CLASS &&
        Opcode.Read(ClassField::Class, Header.Class)) {
      return true;
    }
  }
  return false;
}

/// The exported bytes of one package list; Status EFI_SUCCESS with an empty array when it has none.
Qz::PoolArray<UINT8> ExportPackageList(EFI_HII_HANDLE Handle, EFI_STATUS &Status) {
  UINTN Size = 0;
  Status     = gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return {};
  }
  auto Bytes = Qz::PoolArray<UINT8>::Zeroed(Size);
  if (!Bytes) {
    Status = EFI_OUT_OF_RESOURCES;
    return {};
  }
  UINTN Filled = Size;
  Status       = gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Filled,
                                                  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Bytes.Data()));
  if (EFI_ERROR(Status)) {
    return {};
  }
  return Qz::PoolArray<UINT8>(Bytes.Release(), Filled < Size ? Filled : Size);
}

/// Fills Record from the first forms package of the list that carries the class extension; false when none does.
bool AcceptPackageList(EFI_HII_HANDLE Handle, Qz::PoolArray<UINT8> &List, FormSetRecord &Record) {
  Qz::HiiPackageWalker Packages(Qz::ByteSpan(List.Data(), List.Count()));
  Qz::HiiPackage       Package;
  FormSetHeader        Header;
  bool                 Found = false;
  while (!Found && Packages.Next(Package)) {
    Header = {};
    Found  = Package.Type == EFI_HII_PACKAGE_FORMS && ReadFormSetHeader(Package.Bytes, Header);
  }
  if (!Found) {
    return false;
  }
  Record.Package       = Package.Bytes.Data();
  Record.PackageLength = static_cast<UINT32>(Package.Bytes.Size());
  Record.HiiHandle     = Handle;
  Record.Class         = Header.Class;
  Record.SubClass      = 0;
  Record.TitleId       = Header.TitleId;
  Record.Title         = Header.TitleId != 0 ? HiiGetStringWithFallback(Handle, Header.TitleId) : nullptr;
  Record.FormSetGuid   = Header.Guid;
  Record.IsTab         = FormSetClass::IsTab(Header.Class) ? TRUE : FALSE;
  Record.Ops           = &gFormSetOps;
  if (!EFI_ERROR(gHiiDatabase->GetPackageListHandle(gHiiDatabase, Handle, &Record.DriverHandle))) {
    if (EFI_ERROR(gBS->HandleProtocol(Record.DriverHandle, &gEfiHiiConfigAccessProtocolGuid,
                                      reinterpret_cast<VOID **>(&Record.ConfigAccess)))) {
      Record.ConfigAccess = nullptr;
    }
  }
  Record.PackageList = List.Release();
  return true;
}

VOID FreeCollected(FormSetRecord *Work, UINT16 Count) {
  for (UINT16 Index = 0; Index < Count; ++Index) {
    FreePoolAndNull(reinterpret_cast<VOID **>(&Work[Index].Title));
    FreePoolAndNull(&Work[Index].PackageList);
  }
}

/// Copies the questions the conversion recorded, in QuestionId order, into the form set.
EFI_STATUS KeepQuestions(FormSetRecord *FormSet) {
  UINT32 Count = 0;
  for (UINTN Slot = 0; Slot < QuestionSlotCount; ++Slot) {
    Count += gFormSetModel.QuestionScratch[Slot].QuestionId != 0 ? 1 : 0;
  }
  FormSet->Questions     = nullptr;
  FormSet->QuestionCount = 0;
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  auto Questions = Qz::PoolArray<QuestionIndexEntry>::Zeroed(Count);
  if (!Questions) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 Next = 0;
  for (UINTN Slot = 0; Slot < QuestionSlotCount; ++Slot) {
    if (gFormSetModel.QuestionScratch[Slot].QuestionId != 0) {
      Questions[Next++] = gFormSetModel.QuestionScratch[Slot];
    }
  }
  FormSet->QuestionCount = Count;
  FormSet->Questions     = Questions.Release();
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS FormSetNoOperation(FormSetRecord *) {
  return EFI_SUCCESS;
}

EFI_STATUS FormNoOperation(FormRecord *) {
  return EFI_SUCCESS;
}

EFI_STATUS CollectFormSetRecords(FormSetRecord *Work, UINT16 *Count) {
  if (Work == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = 0;
  if (gHiiDatabase == nullptr) {
    return EFI_NOT_FOUND;
  }
  Qz::PoolPtr<EFI_HII_HANDLE> Handles(HiiGetHiiHandles(nullptr));
  if (!Handles) {
    return EFI_NOT_FOUND;
  }
  for (EFI_HII_HANDLE *Handle = Handles.Get(); *Handle != nullptr; ++Handle) {
    EFI_STATUS           Status = EFI_SUCCESS;
    Qz::PoolArray<UINT8> List   = ExportPackageList(*Handle, Status);
    if (EFI_ERROR(Status)) {
      FreeCollected(Work, *Count);
      *Count = 0;
      return Status;
    }
    if (*Count < MaxFormSets && !List.Empty() && AcceptPackageList(*Handle, List, Work[*Count])) {
      ++*Count;
    }
  }
  return *Count != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS LoadFormSets(VOID) {
  auto Work = Qz::PoolArray<FormSetRecord>::Zeroed(MaxFormSets);
  if (!Work) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16     Count  = 0;
  EFI_STATUS Status = CollectFormSetRecords(Work.Data(), &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // The array holds the form sets in the reverse of the database's order: the setup driver registers its pages
  // last-first so that the first tab comes first here.
  auto FormSets = Qz::PoolArray<FormSetRecord *>::Zeroed(Count);
  auto TabList  = Qz::PoolArray<FormSetRecord *>::Zeroed(Count);
  auto Scratch  = Qz::PoolArray<QuestionIndexEntry>::Zeroed(QuestionSlotCount);
  if (!FormSets || !TabList || !Scratch) {
    FreeCollected(Work.Data(), Count);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT16 Index = 0; Index < Count; ++Index) {
    FormSets[Index] = static_cast<FormSetRecord *>(AllocateCopyPool(sizeof(FormSetRecord), &Work[Count - 1 - Index]));
    if (FormSets[Index] == nullptr) {
      for (UINT16 Made = 0; Made < Index; ++Made) {
        FreePool(FormSets[Made]);
      }
      FreeCollected(Work.Data(), Count);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  UINT16 TabCount = 0;
  for (FormSetRecord *FormSet : FormSets) {
    if (FormSet->IsTab) {
      TabList[TabCount++] = FormSet;
    }
  }
  gFormSetModel.FormSetCount = Count;
  gFormSetModel.FormSets     = FormSets.Release();
  gFormSetModel.TabCount     = TabCount;
  gFormSetModel.TabList      = TabList.Release();

  gFormSetModel.QuestionScratch = Scratch.Data();
  for (UINT16 Index = 0; Index < Count; ++Index) {
    FormSetRecord *FormSet             = gFormSetModel.FormSets[Index];
    gFormSetModel.QuestionScratchCount = 0;
    ZeroMem(Scratch.Data(), Scratch.Bytes());
    Status = FormSet->Ops->Load(FormSet);
    if (!EFI_ERROR(Status) && !EFI_ERROR(KeepQuestions(FormSet))) {
      for (UINT16 Form = 0; Form < FormSet->FormCount; ++Form) {
        FormSet->Forms[Form]->Ops->Parse(FormSet->Forms[Form]);
      }
    }
  }
  gFormSetModel.QuestionScratch      = nullptr;
  gFormSetModel.QuestionScratchCount = 0;
  return Status;
}

EFI_STATUS FormSetLoad(FormSetRecord *FormSet) {
  if (FormSet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Work = Qz::PoolArray<FormRecord>::Zeroed(MaxFormsPerFormSet);
  if (!Work) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16     Count  = 0;
  EFI_STATUS Status = ConvertFormPackage(FormSet, Work.Data(), &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  auto Forms = Qz::PoolArray<FormRecord *>::Zeroed(Count);
  if (!Forms) {
    return EFI_OUT_OF_RESOURCES; // the streams stay allocated, as everything the browser loads does
  }
  for (UINT16 Index = 0; Index < Count; ++Index) {
    Work[Index].Ops = &gFormOps;
    Forms[Index]    = static_cast<FormRecord *>(AllocateCopyPool(sizeof(FormRecord), &Work[Index]));
    if (Forms[Index] == nullptr) {
      for (UINT16 Made = 0; Made < Index; ++Made) {
        FreePool(Forms[Made]);
      }
      return EFI_OUT_OF_RESOURCES;
    }
  }
  FormSet->FormCount = Count;
  FormSet->Forms     = Forms.Release();
  return EFI_SUCCESS;
}

EFI_STATUS ConvertFormPackage(FormSetRecord *FormSet, FormRecord *Work, UINT16 *FormCount) {
  if (FormSet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  QuestionScratch Questions = {gFormSetModel.QuestionScratch, gFormSetModel.QuestionScratchCount};
  EFI_STATUS      Status =
      ConvertFormOpcodes(FormSet, Qz::ByteSpan(FormSet->Package, FormSet->PackageLength), Work, MaxFormsPerFormSet,
                         FormCount, Questions.Slots != nullptr ? &Questions : nullptr, VisitVarStoreOpcode);
  gFormSetModel.QuestionScratchCount = Questions.Count;
  return Status;
}

EFI_STATUS FormParse(FormRecord *Form) {
  if (Form == nullptr || Form->FormSet == nullptr || Form->Stream == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Qz::ByteSpan  Stream(Form->Stream, Form->StreamLength);
  EFI_STRING_ID TitleId = 0;
  if (Stream[0] != IfrOp::Form || !Stream.Read(FormTitleField, TitleId) || TitleId == 0) {
    return EFI_NOT_FOUND;
  }
  Form->Title = HiiGetStringWithFallback(Form->FormSet->HiiHandle, TitleId);
  if (Form->Title == nullptr) {
    return EFI_NOT_FOUND;
  }
  return ParseFormStatements(Form, gQuestionOpsTable);
}
