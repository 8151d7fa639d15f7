// The driver's two small services: the HII handles of its form sets, and where each run-time system-information
// line keeps its string.
#include "SetupDriver.h"

#include <Cpp/Pool.h>

extern "C" {
#include <Guid/SetupFormSets.h>
#include <Library/HiiLib.h>
}

namespace {

enum class FormSet : UINT8 { Main, Security, Advanced };

/// A run of logical indexes whose string ids advance by Step.
struct TokenRun {
  UINT32        FirstIndex;
  UINT32        LastIndex;
  EFI_STRING_ID FirstString;
  UINT8         Step;
  FormSet       Owner;
};

constexpr TokenRun StringTokenTable[] = {
    {0, 0, 960, 1, FormSet::Security},
    {1, 1, 696, 1, FormSet::Main},
    {2, 2, 743, 1, FormSet::Main},
    {3, 3, 671, 1, FormSet::Main},
    {4, 4, 697, 1, FormSet::Main},
    {5, 5, 683, 1, FormSet::Main},
    {6, 6, 681, 1, FormSet::Main},
    {7, 7, 685, 1, FormSet::Main},
    {8, 8, 698, 1, FormSet::Main},
    {9, 9, 679, 1, FormSet::Main},
    {10, 13, 699, 1, FormSet::Main},
    {14, 14, 695, 1, FormSet::Main},
    {15, 19, 779, 1, FormSet::Main},
    {20, 22, 673, 2, FormSet::Main},
    // Index 23 names no string.
    {24, 26, 703, 1, FormSet::Main},
    {27, 27, 687, 1, FormSet::Main},
    {28, 28, 707, 1, FormSet::Main},
    {29, 33, 709, 1, FormSet::Main},
    {34, 35, 804, 2, FormSet::Main},
    {36, 36, 801, 1, FormSet::Main},
    {37, 37, 689, 1, FormSet::Main},
    {38, 38, 741, 1, FormSet::Main},
    {39, 40, 737, 2, FormSet::Main},
    {41, 42, 790, 1, FormSet::Main},
    {43, 44, 690, 1, FormSet::Main},
    {45, 46, 693, 1, FormSet::Main},
    {47, 48, 796, 1, FormSet::Main},
    {49, 50, 793, 1, FormSet::Main},
    {51, 51, 799, 1, FormSet::Main},
    {52, 67, 747, 2, FormSet::Main},
    {68, 83, 746, 2, FormSet::Main},
    {84, 98, 536, 1, FormSet::Advanced},
    {99, 104, 662, 1, FormSet::Main},
    {105, 105, 981, 1, FormSet::Main},
    {106, 106, 826, 1, FormSet::Main},
    {107, 108, 720, 2, FormSet::Main},
};
constexpr UINT32 LastLogicalIndex = 114;

const EFI_GUID &GuidOf(FormSet Owner) {
  switch (Owner) {
    case FormSet::Security:
      return gSecurityFormSetGuid;
    case FormSet::Advanced:
      return gAdvancedFormSetGuid;
    case FormSet::Main:
      break;
  }
  return gMainFormSetGuid;
}

/// TRUE when the handle is one of the HII database's package lists. Listing the handles costs little; finding a
/// list by its GUID exports every list of the database (each with the strings of every language), which costs a
/// noticeable share of the boot once for each system-information line.
BOOLEAN IsInDatabase(EFI_HII_HANDLE Handle) {
  Qz::PoolPtr<EFI_HII_HANDLE> Handles(HiiGetHiiHandles(nullptr));
  for (UINTN Index = 0; Handles && Handles.Get()[Index] != nullptr; Index++) {
    if (Handles.Get()[Index] == Handle) {
      return TRUE;
    }
  }
  return FALSE;
}

/// The package list of a form set: the one this driver registered while it is in the database, else the first one
/// with the form set's GUID.
EFI_HII_HANDLE FormSetPackageList(FormSet Owner) {
  EFI_HII_HANDLE Registered = GetFormSetHiiHandle(&GuidOf(Owner));
  if (Registered != nullptr && IsInDatabase(Registered)) {
    return Registered;
  }
  Qz::PoolPtr<EFI_HII_HANDLE> Handles(HiiGetHiiHandles(&GuidOf(Owner)));
  return Handles ? Handles.Get()[0] : nullptr;
}

} // namespace

EFI_HII_HANDLE EFIAPI GetFormSetHiiHandle(IN CONST EFI_GUID *FormSetGuid) {
  if (FormSetGuid == nullptr || gSetupFormSets == nullptr) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < SetupFormSetCount; Index++) {
    if (CompareGuid(&gSetupFormSets[Index].FormSetGuid, FormSetGuid)) {
      return gSetupFormSets[Index].HiiHandle;
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI GetSetupStringToken(IN UINT32 LogicalIndex, OUT EFI_HII_HANDLE *HiiHandle,
                                      OUT EFI_STRING_ID *StringId) {
  if (HiiHandle == nullptr || StringId == nullptr || LogicalIndex > LastLogicalIndex) {
    return EFI_INVALID_PARAMETER;
  }
  for (const TokenRun &Run : StringTokenTable) {
    if (LogicalIndex < Run.FirstIndex || LogicalIndex > Run.LastIndex) {
      continue;
    }
    EFI_HII_HANDLE PackageList = FormSetPackageList(Run.Owner);
    if (PackageList == nullptr) {
      return EFI_NOT_FOUND;
    }
    *HiiHandle = PackageList;
    *StringId  = static_cast<EFI_STRING_ID>(Run.FirstString + (LogicalIndex - Run.FirstIndex) * Run.Step);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}
