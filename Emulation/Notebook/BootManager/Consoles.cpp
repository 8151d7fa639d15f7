// The emulated notebook's consoles: every display controller is an output, and the PS/2 keyboard behind the ISA
// bridge an input (USB keyboards are taken by the console drivers as they appear). The paths are written into
// ConOut, ErrOut and ConIn before the devices are connected, so that the console drivers take them at once; then
// the devices the three variables name and the USB buses are connected, and nothing else yet.
//
// Scenario opt/qz/usb-connect: "later" leaves the USB devices' drivers unconnected, for the firmware's own USB
// connection to do.
#include "BootManager.h"

extern "C" {
#include <Guid/RootBridgesConnectedEventGroup.h>
#include <IndustryStandard/Pci.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/PciIo.h>
#include <Protocol/PciRootBridgeIo.h>
#include <Protocol/UsbIo.h>
}

namespace Bds {

namespace {

#pragma pack(1)
struct Ps2KeyboardNode {
  ACPI_HID_DEVICE_PATH     Keyboard;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack()

constexpr Ps2KeyboardNode Ps2Keyboard = {
    {{ACPI_DEVICE_PATH, ACPI_DP, {sizeof(ACPI_HID_DEVICE_PATH), 0}}, EISA_PNP_ID(0x0303), 0},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}}};

} // namespace

VOID ConnectRootBridges() {
  for (EFI_HANDLE RootBridge : Qz::HandlesWith(gEfiPciRootBridgeIoProtocolGuid)) {
    gBS->ConnectController(RootBridge, nullptr, nullptr, FALSE);
  }
  // The platform's ACPI tables are installed once the PCI devices are known.
  EfiEventGroupSignal(&gRootBridgesConnectedEventGroupGuid);
}

namespace {

BOOLEAN IsUsbHostController(EFI_HANDLE Handle) {
  EFI_PCI_IO_PROTOCOL *PciIo        = nullptr;
  UINT8                ClassCode[3] = {};
  return !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) &&
         !EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_CLASSCODE_OFFSET, sizeof ClassCode, ClassCode)) &&
         ClassCode[2] == PCI_CLASS_SERIAL && ClassCode[1] == PCI_CLASS_SERIAL_USB;
}

/// Starts a USB host controller: with its devices' drivers, or (usb-connect=later) with an empty remaining path, so
/// that its bus finds the devices but asks for no driver of them.
VOID ConnectUsbHost(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof End, 0}};
  if (Scenario::Is("usb-connect", "later")) {
    gBS->ConnectController(Handle, nullptr, &End, FALSE);
  } else {
    gBS->ConnectController(Handle, nullptr, nullptr, TRUE);
  }
}

/// Connects every device that a console variable names; a malformed variable names none.
VOID ConnectConsoleVariable(const CHAR16 *Name) {
  Qz::VariableBytes Paths = Qz::ReadVariableBytes(Name, gEfiGlobalVariableGuid);
  if (EFI_ERROR(Paths.Status) ||
      Bm::ValidMultiPathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Paths.Bytes.Data()),
                             Paths.Bytes.Count()) == 0) {
    return;
  }
  auto *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Paths.Bytes.Data());
  UINTN Size      = 0;
  while (Remaining != nullptr) {
    Qz::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Instance(GetNextDevicePathInstance(&Remaining, &Size));
    if (!Instance) {
      break;
    }
    EfiBootManagerConnectDevicePath(Instance.Get(), nullptr);
  }
}

} // namespace

VOID ConnectEverything() {
  if (!Scenario::Is("usb-connect", "later")) {
    EfiBootManagerConnectAll();
    return;
  }
  // Every controller but the USB devices, whose drivers are left to the firmware's own USB connection: one level at
  // a time (a recursive connection would take them too), until no new handle appears. The host controllers and
  // their bus are started, so that the devices are found meanwhile.
  for (UINTN Before = 0, Pass = 0; Pass < 16; ++Pass) {
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = nullptr;
    if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles))) {
      return;
    }
    Qz::PoolArray<EFI_HANDLE> All(Handles, Count);
    if (Count == Before) {
      return;
    }
    Before = Count;
    for (EFI_HANDLE Handle : All) {
      VOID *UsbIo = nullptr;
      if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiUsbIoProtocolGuid, &UsbIo))) {
        continue;
      }
      if (IsUsbHostController(Handle)) {
        ConnectUsbHost(Handle);
      } else {
        gBS->ConnectController(Handle, nullptr, nullptr, FALSE);
      }
    }
  }
}

VOID ConnectConsoles() {
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiPciIoProtocolGuid)) {
    EFI_PCI_IO_PROTOCOL      *PciIo = nullptr;
    UINT8                     ClassCode[3];
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
    if (Path == nullptr ||
        EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) ||
        EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_CLASSCODE_OFFSET, sizeof ClassCode, ClassCode))) {
      continue;
    }
    if (ClassCode[2] == PCI_CLASS_DISPLAY) {
      // The console drivers take the graphics output's own path, which the video driver makes below the device.
      gBS->ConnectController(Handle, nullptr, nullptr, FALSE);
      for (EFI_HANDLE Output : Qz::HandlesWith(gEfiGraphicsOutputProtocolGuid)) {
        EFI_DEVICE_PATH_PROTOCOL *OutputPath = DevicePathFromHandle(Output);
        if (OutputPath != nullptr && Bm::IsPathPrefix(Path, OutputPath)) {
          EfiBootManagerUpdateConsoleVariable(ConsoleType::ConOut, OutputPath, nullptr);
          EfiBootManagerUpdateConsoleVariable(ConsoleType::ErrOut, OutputPath, nullptr);
        }
      }
    } else if (ClassCode[2] == PCI_CLASS_BRIDGE && ClassCode[1] == PCI_CLASS_BRIDGE_ISA) {
      // The bridge's own decoding must be on before the super-I/O driver takes its devices.
      PciIo->Attributes(PciIo, EfiPciIoAttributeOperationEnable, EFI_PCI_DEVICE_ENABLE, nullptr);
      Qz::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Keyboard(
          AppendDevicePath(Path, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(&Ps2Keyboard)));
      if (Keyboard) {
        EfiBootManagerUpdateConsoleVariable(ConsoleType::ConIn, Keyboard.Get(), nullptr);
      }
    }
  }
  // Only the consoles: everything else is connected once, after the console hooks. USB keyboards are consoles too,
  // wherever they are plugged in.
  ConnectConsoleVariable(u"ConOut"_s);
  ConnectConsoleVariable(u"ErrOut"_s);
  ConnectConsoleVariable(u"ConIn"_s);
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiPciIoProtocolGuid)) {
    if (IsUsbHostController(Handle)) {
      ConnectUsbHost(Handle);
    }
  }
  DEBUG((DEBUG_INFO, "BootManager: consoles connected (output %a, input %a)\n", gST->ConOut != nullptr ? "yes" : "no",
         gST->ConIn != nullptr ? "yes" : "no"));
}

} // namespace Bds
