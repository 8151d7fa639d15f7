// Package lists as the HII database exports them for other drivers: the input is one exported list. The browser's
// collection takes the form set it carries (the first forms package with a class extension, its GUID and title),
// and the form set's load converts that package into forms.
#include "Host.h"

#include "../../SetupBrowser/Include/FormSetModel.h"
#include "../Host/SetupBrowser/FormSet/ModelFixture.h"

extern "C" {
#include <Library/UefiHiiServicesLib.h>
}

namespace {

const uint8_t *gList     = nullptr;
size_t         gListSize = 0;
EFI_HII_HANDLE gHandle   = nullptr;

EFI_STATUS EFIAPI ListPackageLists(IN CONST EFI_HII_DATABASE_PROTOCOL *, IN UINT8, IN CONST EFI_GUID *,
                                   IN OUT UINTN *Size, OUT EFI_HII_HANDLE *Handles) {
  if (*Size < sizeof(EFI_HII_HANDLE)) {
    *Size = sizeof(EFI_HII_HANDLE);
    return EFI_BUFFER_TOO_SMALL;
  }
  *Size      = sizeof(EFI_HII_HANDLE);
  Handles[0] = gHandle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExportPackageLists(IN CONST EFI_HII_DATABASE_PROTOCOL *, IN EFI_HII_HANDLE, IN OUT UINTN *Size,
                                     OUT EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (*Size < gListSize) {
    *Size = gListSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(Buffer, gList, gListSize);
  *Size = gListSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPackageListHandle(IN CONST EFI_HII_DATABASE_PROTOCOL *, IN EFI_HII_HANDLE, OUT EFI_HANDLE *) {
  return EFI_NOT_FOUND;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0; // an empty export is a list the collection skips before reading it
  }
  EFI_HII_DATABASE_PROTOCOL Database = {};
  Database.ListPackageLists          = ListPackageLists;
  Database.ExportPackageLists        = ExportPackageLists;
  Database.GetPackageListHandle      = GetPackageListHandle;
  gList                              = Data;
  gListSize                          = Size;
  gHandle                            = Qz::Host::Hii::NewHandle();
  gHiiDatabase                       = &Database;
  InitializeVarStoreList();

  FormSetRecord Work[MaxFormSets] = {};
  UINT16        Count             = 0;
  if (CollectFormSetRecords(Work, &Count) == EFI_SUCCESS) {
    for (UINT16 Index = 0; Index < Count; ++Index) {
      FormSetRecord &FormSet = Work[Index];
      if (FormSetLoad(&FormSet) == EFI_SUCCESS) {
        for (UINT16 Form = 0; Form < FormSet.FormCount; ++Form) {
          FreePool(FormSet.Forms[Form]->Stream);
          FreePool(FormSet.Forms[Form]);
        }
        FreePool(FormSet.Forms);
      }
      if (FormSet.Title != nullptr) {
        FreePool(FormSet.Title);
      }
      FreePool(FormSet.PackageList);
    }
  }
  ModelTest::ResetModel(); // the varstores the load registered
  gHiiDatabase = nullptr;
  return 0;
}
