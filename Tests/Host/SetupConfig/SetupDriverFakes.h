// What the setup driver's tests put in place of the services the driver calls in its other files (passwords,
// editors, custom defaults) and of HII's configuration routing.
#pragma once

#include "Host.h"

extern "C" {
#include <Protocol/HiiConfigRouting.h>
}

namespace SetupFakes {

struct Calls {
  std::vector<bool>           Commits;                       ///< CommitPasswordChanges arguments
  std::vector<UINT16>         Editors;                       ///< question ids handed to an editor
  std::vector<std::u16string> Passwords;                     ///< "Create:<name>" / "Change:<name>"
  bool                        AdminPasswordVerified = false; ///< what VerifyAdminPassword answers
  EFI_STATUS                  EditorResult          = EFI_SUCCESS;
  EFI_STATUS                  JumperResult          = EFI_SUCCESS;
};
Calls &Recorded();
void   Reset();

/// The VALUE of an element "OFFSET=o&WIDTH=w&VALUE=v" as HII writes it: the number in hex, most significant first.
std::u16string Element(unsigned Offset, unsigned Width, UINT64 Value);
/// "GUID=...&NAME=...&PATH=00" for a varstore.
std::u16string Header(const EFI_GUID &Guid, const std::u16string &Name);

} // namespace SetupFakes

namespace SetupFakes {
/// A package list registered through HiiAddPackages.
struct __attribute__((visibility("hidden"))) PackageList {
  EFI_GUID       Guid;
  EFI_HANDLE     DriverHandle;
  EFI_HII_HANDLE Handle;
};
const std::vector<PackageList> &PackageLists();
/// The HiiAddPackages call after the next Skip ones fails (returns NULL).
void FailPackageList(unsigned Skip);
/// Registers a package list whose export (HII database ExportPackageLists) gives Bytes.
EFI_HII_HANDLE AddExportedPackageList(const EFI_GUID &Guid, std::vector<UINT8> Bytes);
} // namespace SetupFakes
