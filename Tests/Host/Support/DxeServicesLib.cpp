// The file readers of DxeServicesLib for host tests: GetSectionFromAnyFv serves the sections a test placed by file
// GUID and type, GetFileBufferByFilePath the files a test placed at
// device paths. The path must equal a placed one byte for byte, as a file system, a firmware volume or a load-file
// device would be found only at its own path.
#include "Host.h"
#include "HostInternal.h"

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/DxeServicesLib.h>
}

#include <cstring>
#include <map>

namespace {
std::map<std::vector<UINT8>, std::vector<UINT8>>                   gFiles;
std::vector<std::vector<UINT8>>                                    gAsked;
std::map<std::pair<std::vector<UINT8>, UINT8>, std::vector<UINT8>> gSections;
} // namespace

extern "C" EFI_STATUS EFIAPI GetSectionFromAnyFv(IN CONST EFI_GUID *NameGuid, IN EFI_SECTION_TYPE SectionType,
                                                 IN UINTN SectionInstance, OUT VOID **Buffer, OUT UINTN *Size) {
  *Buffer     = nullptr;
  *Size       = 0;
  auto *Bytes = reinterpret_cast<const UINT8 *>(NameGuid);
  auto  Found = gSections.find({std::vector<UINT8>(Bytes, Bytes + sizeof(EFI_GUID)), SectionType});
  if (SectionInstance != 0 || Found == gSections.end()) {
    return EFI_NOT_FOUND;
  }
  *Buffer = Qz::Host::PoolAllocate(Found->second.size());
  if (*Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(*Buffer, Found->second.data(), Found->second.size());
  *Size = Found->second.size();
  return EFI_SUCCESS;
}

extern "C" VOID *EFIAPI GetFileBufferByFilePath(IN BOOLEAN BootPolicy, IN CONST EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                                OUT UINTN *FileSize, OUT UINT32 *AuthenticationStatus) {
  *FileSize             = 0;
  *AuthenticationStatus = 0;
  if (FilePath == nullptr) {
    return nullptr;
  }
  auto              *Bytes = reinterpret_cast<const UINT8 *>(FilePath);
  std::vector<UINT8> Key(Bytes, Bytes + GetDevicePathSize(FilePath));
  gAsked.push_back(Key);
  auto Found = gFiles.find(Key);
  if (Found == gFiles.end() || Found->second.empty()) {
    return nullptr;
  }
  void *Buffer = Qz::Host::PoolAllocate(Found->second.size());
  if (Buffer == nullptr) {
    return nullptr;
  }
  std::memcpy(Buffer, Found->second.data(), Found->second.size());
  *FileSize = Found->second.size();
  return Buffer;
}

namespace Qz::Host {

void ResetFiles() {
  gFiles.clear();
  gAsked.clear();
  gSections.clear();
}

namespace Files {
void Put(const std::vector<UINT8> &DevicePath, std::vector<UINT8> Contents) {
  gFiles[DevicePath] = std::move(Contents);
}
const std::vector<std::vector<UINT8>> &Asked() {
  return gAsked;
}
void PutSection(const EFI_GUID &FileGuid, UINT8 SectionType, std::vector<UINT8> Contents) {
  auto *Bytes = reinterpret_cast<const UINT8 *>(&FileGuid);
  gSections[{std::vector<UINT8>(Bytes, Bytes + sizeof(EFI_GUID)), SectionType}] = std::move(Contents);
}
} // namespace Files
} // namespace Qz::Host
