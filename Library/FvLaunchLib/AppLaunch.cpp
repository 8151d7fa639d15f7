// Starting an application that lies as a file in a firmware volume.
#include <Cpp/Boot.h>
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

extern "C" {
#include <Library/FvLaunchLib.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>
}

namespace {

using Qz::PoolPtr;

EFI_LOADED_IMAGE_PROTOCOL *LoadedImageOf(EFI_HANDLE Image) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage)))) {
    return nullptr;
  }
  return LoadedImage;
}

/// Path (which may be NULL) followed by a firmware-volume file node for FileGuid, in new pool memory.
PoolPtr<EFI_DEVICE_PATH_PROTOCOL> WithFileNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_GUID *FileGuid) {
  // Filled byte-wise: the GUID lies at an odd multiple of four inside the node.
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH FileNode;
  FileNode.Header.Type    = MEDIA_DEVICE_PATH;
  FileNode.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&FileNode.Header, sizeof(FileNode));
  CopyMem(&FileNode.FvFileName, FileGuid, sizeof(EFI_GUID));
  return PoolPtr<EFI_DEVICE_PATH_PROTOCOL>(
      AppendDevicePathNode(Path, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(&FileNode)));
}

bool HoldsFile(EFI_HANDLE Volume, const EFI_GUID *FileGuid) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Volume, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv))) ||
      Fv == nullptr) {
    return false;
  }
  UINTN                  Size = 0;
  EFI_FV_FILETYPE        Type;
  EFI_FV_FILE_ATTRIBUTES Attributes;
  UINT32                 AuthenticationStatus;
  return !EFI_ERROR(Fv->ReadFile(Fv, FileGuid, nullptr, &Size, &Type, &Attributes, &AuthenticationStatus));
}

/// Loads FileGuid from this module's own volume, else from whichever volume holds it. A loaded image that may not
/// be started (a security violation) is unloaded again, so that only a startable image is handed back.
EFI_STATUS LoadFvFile(const EFI_GUID *FileGuid, EFI_HANDLE *Image) {
  EFI_LOADED_IMAGE_PROTOCOL *Self = LoadedImageOf(gImageHandle);
  if (Self == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = EFI_NOT_FOUND;
  {
    auto Path = WithFileNode(DevicePathFromHandle(Self->DeviceHandle), FileGuid);
    if (Path) {
      Status = gBS->LoadImage(TRUE, gImageHandle, Path.Get(), nullptr, 0, Image);
    }
  }
  if (EFI_ERROR(Status) && Status != EFI_SECURITY_VIOLATION) {
    EFI_DEVICE_PATH_PROTOCOL *Found = nullptr;
    Status                          = BuildFvFileDevicePath(FileGuid, &Found);
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(Found);
    if (!EFI_ERROR(Status)) {
      *Image = nullptr;
      Status = gBS->LoadImage(TRUE, gImageHandle, Path.Get(), nullptr, 0, Image);
    }
  }
  if (EFI_ERROR(Status)) {
    if (*Image != nullptr) {
      gBS->UnloadImage(*Image);
      *Image = nullptr;
    }
    return Status;
  }
  return *Image != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

/// Hands the started application its own copy of the options; the copy is never freed here, the application may
/// keep pointers into it.
EFI_STATUS GiveLoadOptions(EFI_HANDLE Image, const VOID *LoadOptions, UINT32 LoadOptionsSize) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = LoadedImageOf(Image);
  if (LoadedImage == nullptr) {
    return EFI_NOT_FOUND;
  }
  VOID *Copy = AllocateCopyPool(LoadOptionsSize, LoadOptions);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  LoadedImage->LoadOptions     = Copy;
  LoadedImage->LoadOptionsSize = LoadOptionsSize;
  return EFI_SUCCESS;
}

} // namespace

extern "C" {

EFI_STATUS EFIAPI LaunchFvApplication(IN CONST EFI_GUID *FileGuid, IN CONST VOID *LoadOptions OPTIONAL,
                                      IN UINT32 LoadOptionsSize, IN OUT EFI_HANDLE *ImageHandle) {
  if (ImageHandle == nullptr || *ImageHandle != nullptr || FileGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HANDLE Image  = nullptr;
  EFI_STATUS Status = LoadFvFile(FileGuid, &Image);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (LoadOptions != nullptr && LoadOptionsSize != 0) {
    Status = GiveLoadOptions(Image, LoadOptions, LoadOptionsSize);
    if (EFI_ERROR(Status)) {
      gBS->UnloadImage(Image);
      return Status;
    }
  }
  Status       = gBS->StartImage(Image, nullptr, nullptr);
  *ImageHandle = Image;
  return Status;
}

VOID EFIAPI LaunchFvFile(IN CONST EFI_GUID *FileGuid) {
  EFI_HANDLE Image = nullptr;
  LaunchFvApplication(FileGuid, nullptr, 0, &Image);
}

EFI_STATUS EFIAPI BuildFvFileDevicePath(IN CONST EFI_GUID *FileGuid, OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (FileGuid == nullptr || DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DevicePath = nullptr;

  EFI_HANDLE                 Volume = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL *Self   = LoadedImageOf(gImageHandle);
  EFI_HANDLE                 Own    = Self != nullptr ? Self->DeviceHandle : nullptr;
  if (Own != nullptr && HoldsFile(Own, FileGuid)) {
    Volume = Own;
  } else {
    for (EFI_HANDLE Candidate : Qz::HandlesWith(gEfiFirmwareVolume2ProtocolGuid)) {
      if (Candidate != Own && HoldsFile(Candidate, FileGuid)) {
        Volume = Candidate;
        break;
      }
    }
  }
  if (Volume == nullptr) {
    return EFI_NOT_FOUND;
  }

  EFI_DEVICE_PATH_PROTOCOL *VolumePath = DevicePathFromHandle(Volume);
  if (VolumePath == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto Path = WithFileNode(VolumePath, FileGuid);
  if (!Path) {
    return EFI_OUT_OF_RESOURCES;
  }
  *DevicePath = Path.Release();
  return EFI_SUCCESS;
}

} // extern "C"
