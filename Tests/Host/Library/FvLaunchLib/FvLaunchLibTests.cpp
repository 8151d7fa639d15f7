// Starting firmware-volume applications and choosing the console's graphics mode.
#include "Host.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/FvLaunchLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/LoadedImage.h>
}

#include <map>

using namespace Qz::Host;

namespace {

constexpr EFI_GUID AppFile = {0x11111111, 0x2222, 0x3333, {4, 5, 6, 7, 8, 9, 10, 11}};

/// A firmware volume: a device path of one vendor node, and the files it holds.
struct Volume {
  std::vector<EFI_GUID>                                                   Files;
  EFI_FIRMWARE_VOLUME2_PROTOCOL                                           Fv{};
  EFI_DEVICE_PATH_PROTOCOL                                               *Path   = nullptr;
  EFI_HANDLE                                                              Handle = nullptr;
  static inline std::map<const EFI_FIRMWARE_VOLUME2_PROTOCOL *, Volume *> ByFv;

  static EFI_STATUS EFIAPI ReadFile(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *Name,
                                    IN OUT VOID **Buffer, IN OUT UINTN *BufferSize, OUT EFI_FV_FILETYPE *FoundType,
                                    OUT EFI_FV_FILE_ATTRIBUTES *FileAttributes, OUT UINT32 *AuthenticationStatus) {
    for (const EFI_GUID &File : ByFv.at(This)->Files) {
      if (CompareGuid(&File, Name)) {
        *BufferSize = 64;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
};

class Launch : public ::testing::Test {
protected:
  void SetUp() override {
    Current = this;
    for (UINT8 Index = 0; Index < 2; Index++) {
      Volume &V           = Volumes[Index];
      V.Fv.ReadFile       = Volume::ReadFile;
      Volume::ByFv[&V.Fv] = &V;
      VENDOR_DEVICE_PATH Node{};
      Node.Header.Type    = HARDWARE_DEVICE_PATH;
      Node.Header.SubType = HW_VENDOR_DP;
      SetDevicePathNodeLength(&Node.Header, sizeof(Node));
      Node.Guid.Data1 = 0xF0 + Index;
      V.Path          = AppendDevicePathNode(nullptr, &Node.Header);
      V.Handle        = Boot::Install(gEfiFirmwareVolume2ProtocolGuid, &V.Fv);
      Boot::Install(gEfiDevicePathProtocolGuid, V.Path, V.Handle);
    }
    Self.DeviceHandle = Volumes[0].Handle;
    // This module's image, loaded from the first volume.
    SavedImageHandle = gImageHandle;
    gImageHandle     = Boot::Install(gEfiLoadedImageProtocolGuid, &Self);
    Saved            = *gBS;
    gBS->LoadImage   = LoadImage;
    gBS->StartImage  = StartImage;
    gBS->UnloadImage = UnloadImage;
  }
  void TearDown() override {
    gBS->LoadImage   = Saved.LoadImage;
    gBS->StartImage  = Saved.StartImage;
    gBS->UnloadImage = Saved.UnloadImage;
    Boot::Uninstall(gImageHandle, gEfiLoadedImageProtocolGuid, &Self);
    gImageHandle = SavedImageHandle;
    for (auto &[Handle, Image] : Images) {
      if (!Image->Unloaded) {
        Boot::Uninstall(Handle, gEfiLoadedImageProtocolGuid, &Image->Loaded);
      }
      if (Image->Loaded.LoadOptions != nullptr) {
        FreePool(Image->Loaded.LoadOptions); // the application's to free
      }
    }
    for (Volume &V : Volumes) {
      Boot::Uninstall(V.Handle, gEfiDevicePathProtocolGuid, V.Path);
      Boot::Uninstall(V.Handle, gEfiFirmwareVolume2ProtocolGuid, &V.Fv);
      FreePool(V.Path);
      Volume::ByFv.erase(&V.Fv);
    }
    Current = nullptr;
  }

  struct Image {
    EFI_LOADED_IMAGE_PROTOCOL Loaded{};
    std::vector<UINT8>        OptionsAtStart;
    bool                      Started  = false;
    bool                      Unloaded = false;
  };

  /// Loads a file only by a path of a volume that holds it; a volume marked Refused gives a security violation.
  static EFI_STATUS EFIAPI LoadImage(IN BOOLEAN BootPolicy, IN EFI_HANDLE ParentImageHandle,
                                     IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN VOID *SourceBuffer OPTIONAL,
                                     IN UINTN SourceSize, OUT EFI_HANDLE *ImageHandle) {
    Current->LoadPaths++;
    for (Volume &V : Current->Volumes) {
      UINTN Prefix = GetDevicePathSize(V.Path) - END_DEVICE_PATH_LENGTH;
      if (CompareMem(DevicePath, V.Path, Prefix) != 0) {
        continue;
      }
      auto *File =
          reinterpret_cast<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(reinterpret_cast<UINT8 *>(DevicePath) + Prefix);
      for (const EFI_GUID &Guid : V.Files) {
        if (CompareGuid(&Guid, &File->FvFileName)) {
          auto Loaded                   = std::make_unique<Image>();
          *ImageHandle                  = Boot::Install(gEfiLoadedImageProtocolGuid, &Loaded->Loaded);
          Current->Images[*ImageHandle] = std::move(Loaded);
          return &V == Current->Refused ? EFI_SECURITY_VIOLATION : EFI_SUCCESS;
        }
      }
    }
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI StartImage(IN EFI_HANDLE ImageHandle, OUT UINTN *ExitDataSize, OUT CHAR16 **ExitData) {
    Image &I      = *Current->Images.at(ImageHandle);
    I.Started     = true;
    auto *Options = static_cast<UINT8 *>(I.Loaded.LoadOptions);
    I.OptionsAtStart.assign(Options, Options + I.Loaded.LoadOptionsSize);
    return EFI_WARN_STALE_DATA; // what the application returned
  }
  static EFI_STATUS EFIAPI UnloadImage(IN EFI_HANDLE ImageHandle) {
    Image &I   = *Current->Images.at(ImageHandle);
    I.Unloaded = true;
    Boot::Uninstall(ImageHandle, gEfiLoadedImageProtocolGuid, &I.Loaded);
    return EFI_SUCCESS;
  }

  static inline Launch                        *Current = nullptr;
  Volume                                       Volumes[2];
  Volume                                      *Refused = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL                    Self{};
  EFI_BOOT_SERVICES                            Saved{};
  EFI_HANDLE                                   SavedImageHandle = nullptr;
  std::map<EFI_HANDLE, std::unique_ptr<Image>> Images;
  unsigned                                     LoadPaths = 0;
};

TEST_F(Launch, AFileInAnotherVolumeStartsWithItsOwnCopyOfTheOptions) {
  Volumes[1].Files.push_back(AppFile);
  UINT8      Options[24] = {0x17};
  EFI_HANDLE Handle      = nullptr;
  EXPECT_EQ(LaunchFvApplication(&AppFile, Options, sizeof(Options), &Handle), EFI_WARN_STALE_DATA);
  ASSERT_NE(Handle, nullptr);
  Image &Started = *Images.at(Handle);
  EXPECT_TRUE(Started.Started);
  EXPECT_EQ(Started.OptionsAtStart, std::vector<UINT8>(std::begin(Options), std::end(Options)));
  EXPECT_NE(Started.Loaded.LoadOptions, static_cast<void *>(Options));
  EXPECT_EQ(LoadPaths, 2u) << "own volume first, then the one that holds the file";
}

TEST_F(Launch, TheOwnVolumeComesFirst) {
  Volumes[0].Files.push_back(AppFile);
  Volumes[1].Files.push_back(AppFile);
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(LaunchFvApplication(&AppFile, nullptr, 0, &Handle), EFI_WARN_STALE_DATA);
  EXPECT_EQ(LoadPaths, 1u);
  EXPECT_EQ(Images.at(Handle)->Loaded.LoadOptions, nullptr);
}

TEST_F(Launch, Refusals) {
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(LaunchFvApplication(&AppFile, nullptr, 0, &Handle), EFI_NOT_FOUND) << "in no volume";
  EXPECT_EQ(Handle, nullptr);

  Handle = gImageHandle;
  EXPECT_EQ(LaunchFvApplication(&AppFile, nullptr, 0, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LaunchFvApplication(&AppFile, nullptr, 0, nullptr), EFI_INVALID_PARAMETER);
  Handle = nullptr;
  EXPECT_EQ(LaunchFvApplication(nullptr, nullptr, 0, &Handle), EFI_INVALID_PARAMETER);
  LoadPaths = 0;
  Handle    = gImageHandle;
  LaunchFvApplication(&AppFile, nullptr, 0, &Handle);
  EXPECT_EQ(LoadPaths, 0u) << "loaded although the handle was already set";

  // An image that may not run is unloaded, not started.
  Volumes[0].Files.push_back(AppFile);
  Refused = &Volumes[0];
  Handle  = nullptr;
  EXPECT_EQ(LaunchFvApplication(&AppFile, nullptr, 0, &Handle), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Handle, nullptr);
  ASSERT_EQ(Images.size(), 1u);
  EXPECT_TRUE(Images.begin()->second->Unloaded);
  EXPECT_FALSE(Images.begin()->second->Started);

  // Without memory for the options' copy the image is not started either.
  Refused           = nullptr;
  UINT8 Options[24] = {0x17};
  Pool::FailAllocation(2); // the device path and its copy come first
  Handle            = nullptr;
  EFI_STATUS Status = LaunchFvApplication(&AppFile, Options, sizeof(Options), &Handle);
  EXPECT_TRUE(EFI_ERROR(Status));
  for (auto &[H, I] : Images) {
    EXPECT_FALSE(I->Started);
  }
}

// --- Graphics modes ------------------------------------------------------------------------------------------------

struct Console {
  std::vector<std::pair<UINT32, UINT32>> Modes;
  std::vector<UINT32>                    Set;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE      Mode{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL           Gop{};
  static inline Console                 *Current = nullptr;

  static EFI_STATUS EFIAPI Query(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This, IN UINT32 ModeNumber, OUT UINTN *SizeOfInfo,
                                 OUT EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
    auto [H, V] = Current->Modes.at(ModeNumber);
    if (H == 0) {
      return EFI_DEVICE_ERROR;
    }
    *Info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(AllocateZeroPool(sizeof(**Info)));
    (*Info)->HorizontalResolution = H;
    (*Info)->VerticalResolution   = V;
    *SizeOfInfo                   = sizeof(**Info);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetMode(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This, IN UINT32 ModeNumber) {
    Current->Set.push_back(ModeNumber);
    return EFI_SUCCESS;
  }
};

TEST(GraphicsModes, LargestAndFixedModes) {
  struct Case {
    std::vector<std::pair<UINT32, UINT32>> Modes;
    std::vector<UINT32>                    Largest;
    std::vector<UINT32>                    Fixed;
  } Cases[] = {
      {{{800, 600}, {1280, 720}, {1280, 1024}, {1024, 768}}, {2}, {3}},
      {{{1024, 768}, {1920, 1080}, {1920, 1080}}, {1}, {0}},
      {{{800, 600}, {640, 480}}, {0}, {}},
      {{{0, 0}, {640, 480}, {1024, 768}, {1024, 768}}, {2}, {2}}, // mode 0 does not answer
      {{{0, 0}}, {0}, {}},
  };
  for (Case &C : Cases) {
    Console Screen;
    Console::Current      = &Screen;
    Screen.Modes          = C.Modes;
    Screen.Mode.MaxMode   = static_cast<UINT32>(C.Modes.size());
    Screen.Gop.QueryMode  = Console::Query;
    Screen.Gop.SetMode    = Console::SetMode;
    Screen.Gop.Mode       = &Screen.Mode;
    EFI_HANDLE Saved      = gST->ConsoleOutHandle;
    gST->ConsoleOutHandle = Boot::Install(gEfiGraphicsOutputProtocolGuid, &Screen.Gop);
    SetLargestGraphicsMode();
    EXPECT_EQ(Screen.Set, C.Largest);
    Screen.Set.clear();
    SetGraphicsMode1024x768();
    EXPECT_EQ(Screen.Set, C.Fixed);
    Boot::Uninstall(gST->ConsoleOutHandle, gEfiGraphicsOutputProtocolGuid, &Screen.Gop);
    gST->ConsoleOutHandle = Saved;
    Console::Current      = nullptr;
  }
  SetLargestGraphicsMode(); // no graphics console: nothing happens
}

} // namespace
