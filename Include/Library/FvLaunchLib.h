// Starting applications that lie as files in a firmware volume, and choosing the graphics mode they run in.
#pragma once

#include <Protocol/DevicePath.h>

/// Loads the file FileGuid, from the firmware volume this module came from or else from any other, gives it a pool
/// copy of LoadOptions (which it keeps) and starts it. *ImageHandle must be NULL on entry; it receives the image
/// once it was started. The result is StartImage's, or the reason it was not started.
EFI_STATUS EFIAPI LaunchFvApplication(IN CONST EFI_GUID *FileGuid, IN CONST VOID *LoadOptions OPTIONAL,
                                      IN UINT32 LoadOptionsSize, IN OUT EFI_HANDLE *ImageHandle);

/// Starts the file FileGuid without load options; failures end it silently.
VOID EFIAPI LaunchFvFile(IN CONST EFI_GUID *FileGuid);

/// A new pool device path to the file FileGuid in the first firmware volume that holds it, this module's own first.
EFI_STATUS EFIAPI BuildFvFileDevicePath(IN CONST EFI_GUID *FileGuid, OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath);

/// Sets the console's graphics mode with the widest, then tallest, resolution; the lower number on a tie.
VOID EFIAPI SetLargestGraphicsMode(VOID);

/// Sets the console's first 1024 x 768 graphics mode; without one nothing changes.
VOID EFIAPI SetGraphicsMode1024x768(VOID);
