// Load options and device paths as other software stores them: the input is a two-byte length n, n bytes of a
// Boot0001 variable and the rest as the ConOut variable and the partition cache (multi-instance paths). The boot
// manager reads the option through BootOrder and BootNext, the path walks run over its file path, a partition short
// form is expanded through the cache, and the console update merges the path into ConOut and takes it out again.
#include "Host.h"

extern "C" {
#include <Guid/GlobalVariable.h>

extern EFI_GUID gHddDevicePathVariableGuid; // the partition cache's vendor
}

#include <Cpp/Support.h>
#include <Library/BootManagerLib.h>

#include <vector>

namespace {

void Store(const CHAR16 *Name, const std::vector<UINT8> &Bytes, const EFI_GUID &Guid = gEfiGlobalVariableGuid) {
  gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), Qz::Host::Variables::NvBsRt, Bytes.size(),
                   const_cast<UINT8 *>(Bytes.data()));
}

VOID WalkPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  Bm::PathNode Node{};
  Bm::FirstNode(Path, Node);
  Bm::FindNode(Path, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP);
  Bm::IsBbsPath(Path);
  Bm::IsHardDriveShortForm(Path);
  Bm::AfterFirstNode(Path);
  IsUsbDevicePath(Path);
  FindSataNode(Path);
  FindNvmeNode(Path);
  BmMatchDevicePaths(Path, Path);
  BmMatchDevicePathByPciNodes(Path, Path);
  BmMatchDevicePathOrdered(Path, Path);
  BmDevicePathEqual(Path, Path);
  EFI_DEVICE_PATH_PROTOCOL *Left = BmDeleteMatchingInstance(Path, Path);
  if (Left != nullptr) {
    FreePool(Left);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  size_t Length = Data[0] | (Data[1] << 8);
  Data += 2;
  Size -= 2;
  Length = Length < Size ? Length : Size;
  std::vector<UINT8> Option(Data, Data + Length), Console(Data + Length, Data + Size);

  Store(u"Boot0001"_s, Option);
  Store(u"BootOrder"_s, {0x01, 0x00, 0x07, 0x00});
  Store(u"BootNext"_s, {0x01, 0x00});
  if (!Console.empty()) {
    Store(u"ConOut"_s, Console);
    Store(u"HDDP"_s, Console, gHddDevicePathVariableGuid);
  }

  UINTN                  Count   = 0;
  BootManagerLoadOption *Options = EfiBootManagerGetLoadOptions(&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    WalkPath(Options[Index].FilePath);
    EfiBootManagerFindLoadOption(&Options[Index], Options, Count, TRUE);
    BmFindBootOptionNumber(&Options[Index]);
    EFI_DEVICE_PATH_PROTOCOL *Expanded = BmExpandHardDriveShortForm(Options[Index].FilePath);
    if (Expanded != nullptr) {
      FreePool(Expanded);
    }
    EfiBootManagerUpdateConsoleVariable(ConsoleType::ConOut, Options[Index].FilePath, nullptr);
    EfiBootManagerUpdateConsoleVariable(ConsoleType::ConOut, nullptr, Options[Index].FilePath);
  }
  if (Options != nullptr) {
    EfiBootManagerFreeLoadOptions(Options, Count);
  }
  return 0;
}
