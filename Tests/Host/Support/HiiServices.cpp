// The HII service pointers of UefiHiiServicesLib, which a test points at its own fakes, and the parts of HiiLib
// that work through them: the handle list and the configuration header of a varstore.
#include "Host.h"
#include "HostInternal.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>
}

#include <string>

extern "C" {

EFI_HII_DATABASE_PROTOCOL       *gHiiDatabase      = nullptr;
EFI_HII_STRING_PROTOCOL         *gHiiString        = nullptr;
EFI_HII_FONT_PROTOCOL           *gHiiFont          = nullptr;
EFI_HII_IMAGE_PROTOCOL          *gHiiImage         = nullptr;
EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting = nullptr;

/// Every package list of the database, or those whose package-list GUID is PackageListGuid; NULL-terminated.
EFI_HII_HANDLE *EFIAPI HiiGetHiiHandles(IN CONST EFI_GUID *PackageListGuid OPTIONAL) {
  if (gHiiDatabase == nullptr) {
    return nullptr;
  }
  UINTN          Size  = 0;
  EFI_HII_HANDLE Probe = nullptr;
  if (gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, &Probe) !=
      EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  auto *Handles = static_cast<EFI_HII_HANDLE *>(AllocateZeroPool(Size + sizeof(EFI_HII_HANDLE)));
  if (Handles == nullptr ||
      EFI_ERROR(gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, Handles))) {
    if (Handles != nullptr) {
      FreePool(Handles);
    }
    return nullptr;
  }
  if (PackageListGuid == nullptr) {
    return Handles;
  }
  UINTN Kept = 0;
  for (UINTN Index = 0; Handles[Index] != nullptr; ++Index) {
    EFI_HII_PACKAGE_LIST_HEADER Header = {};
    UINTN                       Length = sizeof(Header);
    EFI_STATUS Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, Handles[Index], &Length, &Header);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      auto *Whole = static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(AllocateZeroPool(Length));
      Status      = gHiiDatabase->ExportPackageLists(gHiiDatabase, Handles[Index], &Length, Whole);
      Header      = *Whole;
      FreePool(Whole);
    }
    if (!EFI_ERROR(Status) && CompareGuid(&Header.PackageListGuid, PackageListGuid)) {
      Handles[Kept++] = Handles[Index];
    }
  }
  Handles[Kept] = nullptr;
  if (Kept == 0) {
    FreePool(Handles);
    return nullptr;
  }
  return Handles;
}

/// "GUID=...&NAME=...&PATH=...", each value in lower-case hexadecimal: the GUID and the device path byte by byte,
/// the name four digits per character.
EFI_STRING EFIAPI HiiConstructConfigHdr(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name OPTIONAL,
                                        IN EFI_HANDLE DriverHandle) {
  static const char Digits[] = "0123456789abcdef";
  std::u16string    Header   = u"GUID=";
  auto              Bytes    = [&](const void *Data, UINTN Size) {
    for (UINTN Index = 0; Index < Size; ++Index) {
      UINT8 Byte = static_cast<const UINT8 *>(Data)[Index];
      Header.push_back(static_cast<char16_t>(Digits[Byte >> 4]));
      Header.push_back(static_cast<char16_t>(Digits[Byte & 0x0F]));
    }
  };
  Bytes(Guid, sizeof(EFI_GUID));
  Header += u"&NAME=";
  for (const CHAR16 *Letter = Name; Letter != nullptr && *Letter != 0; ++Letter) {
    for (int Shift = 12; Shift >= 0; Shift -= 4) {
      Header.push_back(static_cast<char16_t>(Digits[(*Letter >> Shift) & 0x0F]));
    }
  }
  Header += u"&PATH=";
  EFI_DEVICE_PATH_PROTOCOL *Path = DriverHandle != nullptr ? DevicePathFromHandle(DriverHandle) : nullptr;
  if (Path != nullptr) {
    Bytes(Path, GetDevicePathSize(Path));
  }
  return static_cast<EFI_STRING>(AllocateCopyPool((Header.size() + 1) * sizeof(CHAR16), Header.c_str()));
}

} // extern "C"

namespace Qz::Host {

void ResetHiiServices() {
  gHiiDatabase      = nullptr;
  gHiiString        = nullptr;
  gHiiFont          = nullptr;
  gHiiImage         = nullptr;
  gHiiConfigRouting = nullptr;
}

} // namespace Qz::Host
