// Stand-in for the notebook's touch-screen driver: drives QEMU's USB tablet, an absolute HID pointer that does
// not speak the boot protocol (so neither USB mouse driver takes it), and offers it as an absolute pointer. A
// tap is the first button held down at a position.
//
// The tablet's report layout is read from its HID report descriptor: the first button, and the absolute X and
// Y of the generic-desktop page.
#include <Cpp/Boot.h>

extern "C" {
#include <IndustryStandard/Usb.h>
#include <Library/UefiUsbLib.h>
#include <Protocol/AbsolutePointer.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/UsbIo.h>
}

namespace {

// Supported and Start accept an interface of this class whose subclass is not the boot one.
constexpr UINT8 HidClass        = 0x03;
constexpr UINT8 HidBootSubClass = 0x01;

/// Where one value lies in an input report, in bits.
struct ReportField {
  // Counts from the first bit of the whole report, ID byte included, so the first field of a
  // numbered report is at 8.
  UINT32 Offset  = 0;
  UINT32 Size    = 0;
  // The logical maximum of X and Y becomes the range that the pointer's mode announces.
  UINT32 Maximum = 0;
  // Tells a field at offset 0 from one that was not found; the parser also uses it to keep the
  // first match.
  bool   Present = false;
};

/// The fields of the tablet's input report that the driver uses.
struct TabletLayout {
  UINT8       ReportId = 0; // 0 when the device numbers no reports
  ReportField X, Y, Touch, Alternate;
};

/// The value of a field in a report, or 0 when the report is too short.
UINT32 FieldValue(Qz::ByteSpan Report, const ReportField &Field) {
  UINT32 Value = 0;
  // Gathers single bits, so a field may start inside a byte and cross into the next. With Offset
  // 12 and Size 8, bytes 1 and 2 holding 0xA0 and 0x05 give 0xA from bits 12 to 15 and 5 from bits
  // 16 to 19, together 0x5A.
  for (UINT32 Bit = 0; Bit < Field.Size && Bit < 32; ++Bit) {
    UINT32 At = Field.Offset + Bit;
    // A field that runs past the end yields 0 as a whole, not the bits collected so far.
    if (At / 8 >= Report.Size()) {
      return 0;
    }
    Value |= static_cast<UINT32>((Report[At / 8] >> (At % 8)) & 1) << Bit;
  }
  return Value;
}

/// Reads the input fields out of a HID report descriptor. Only what a tablet needs is understood: usage pages,
/// usages and usage ranges, logical maximum, report size, count and id, and input items; collections are
/// walked through.
bool ParseReportDescriptor(Qz::ByteSpan Descriptor, TabletLayout &Layout) {
  enum : UINT8 { Main = 0, Global = 1, Local = 2 };
  constexpr UINT8 InputTag = 0x8, UsagePageTag = 0x0, LogicalMaxTag = 0x2, ReportSizeTag = 0x7, ReportIdTag = 0x8,
                  ReportCountTag = 0x9, UsageTag = 0x0, UsageMinTag = 0x1, UsageMaxTag = 0x2;
  constexpr UINT32 GenericDesktop = 0x01, ButtonPage = 0x09, UsageX = 0x30, UsageY = 0x31;
  // Constant input is padding and relative input is movement; neither can be a position.
  constexpr UINT32 InputConstant = 1U << 0, InputRelative = 1U << 2;
  constexpr UINTN  MaxUsages = 16;

  // These global values hold from one main item to the next until replaced, while the usages below
  // are dropped after each main item. Offset counts bits without the ID byte.
  UINT32 UsagePage = 0, LogicalMax = 0, ReportSize = 0, ReportCount = 0, ReportId = 0, Offset = 0;
  UINT32 Usages[MaxUsages];
  UINTN  UsageCount = 0;
  UINT32 UsageMin = 0, UsageMax = 0;
  bool   HasRange = false, Numbered = false;

  for (UINTN At = 0; At < Descriptor.Size();) {
    UINT8 Prefix = Descriptor[At];
    if (Prefix == 0xFE) { // a long item: skip it
      At += 3 + Descriptor[At + 1];
      continue;
    }
    UINT8 Size = Prefix & 3;
    // Size code 3 stands for four data bytes. The item 26 FF 7F has size 2, type Global and tag 2,
    // so its little-endian data makes LogicalMax 0x7FFF, or 32767.
    Size       = Size == 3 ? 4 : Size;
    UINT8 Type = (Prefix >> 2) & 3, Tag = Prefix >> 4;
    // An item cut off by the end of the descriptor rejects the whole descriptor before its data
    // bytes are read.
    if (!Descriptor.Holds(At + 1, Size)) {
      return false;
    }
    UINT32 Data = 0;
    for (UINT8 Byte = 0; Byte < Size; ++Byte) {
      Data |= static_cast<UINT32>(Descriptor[At + 1 + Byte]) << (8 * Byte);
    }
    At += 1 + Size;

    if (Type == Global) {
      switch (Tag) {
        case UsagePageTag:
          UsagePage = Data;
          break;
        case LogicalMaxTag:
          LogicalMax = Data;
          break;
        case ReportSizeTag:
          ReportSize = Data;
          break;
        case ReportCountTag:
          ReportCount = Data;
          break;
        case ReportIdTag:
          ReportId = Data;
          Numbered = true;
          // Reports with different IDs are separate layouts, so the bit count begins again for
          // each.
          Offset   = 0;
          break;
        default:
          break;
      }
    } else if (Type == Local) {
      if (Tag == UsageTag && UsageCount < MaxUsages) {
        Usages[UsageCount++] = Data;
      } else if (Tag == UsageMinTag) {
        UsageMin = Data;
        HasRange = true;
      } else if (Tag == UsageMaxTag) {
        UsageMax = Data;
      }
    } else if (Type == Main) {
      if (Tag == InputTag) {
        // Offset moves on in the loop header so that the skipped fields below still take up their
        // bits. Three one-bit buttons and five bits of padding put a following 16-bit X at offset
        // 8 and Y at 24.
        for (UINT32 Index = 0; Index < ReportCount; ++Index, Offset += ReportSize) {
          if ((Data & InputConstant) != 0) {
            continue;
          }
          // Listed usages are handed out first, then the range, and otherwise the last listed
          // usage repeats. With a range of 1 to 3, index 0 is button 1 (Touch), index 1 is button
          // 2 (Alternate) and index 2 is not kept.
          UINT32 Usage = Index < UsageCount ? Usages[Index]
                         : HasRange         ? UsageMin + Index
                         : UsageCount > 0   ? Usages[UsageCount - 1]
                                            : 0;
          if (HasRange && Usage > UsageMax) {
            continue;
          }
          // The ID byte goes ahead of the fields in a numbered report, hence the extra 8 bits.
          ReportField Field{Offset + (Numbered ? 8U : 0U), ReportSize, LogicalMax, true};
          bool        Absolute = (Data & InputRelative) == 0;
          if (UsagePage == GenericDesktop && Absolute && Usage == UsageX && !Layout.X.Present) {
            Layout.X        = Field;
            // OnReport drops reports with another ID and reads all fields from the report that
            // carries X.
            Layout.ReportId = static_cast<UINT8>(ReportId);
          } else if (UsagePage == GenericDesktop && Absolute && Usage == UsageY && !Layout.Y.Present) {
            Layout.Y = Field;
          } else if (UsagePage == ButtonPage && Usage == 1 && !Layout.Touch.Present) {
            Layout.Touch = Field;
          } else if (UsagePage == ButtonPage && Usage == 2 && !Layout.Alternate.Present) {
            Layout.Alternate = Field;
          }
        }
      }
      // Local items last until the next main item.
      UsageCount = 0;
      // UsageMin and UsageMax may keep old values, as they are read only while HasRange is set.
      HasRange   = false;
    }
  }
  // The second button is optional. An axis with maximum 0 would give the pointer no range to scale
  // positions against.
  return Layout.X.Present && Layout.Y.Present && Layout.Touch.Present && Layout.X.Maximum > 0 && Layout.Y.Maximum > 0;
}

constexpr UINT32 TabletSignature = SIGNATURE_32('Q', 'T', 'A', 'B');

// One instance per controller: Start allocates it zeroed and Stop frees it. It is also the context
// of the transfer callback and of the wait event, so both must end before the memory goes.
struct Tablet {
  UINT32                        Signature;
  EFI_ABSOLUTE_POINTER_PROTOCOL Pointer;
  EFI_ABSOLUTE_POINTER_MODE     Mode;
  EFI_ABSOLUTE_POINTER_STATE    State;
  // Set by OnReport and cleared by GetTabletState and ResetTablet; while it is set, State holds a
  // report that nobody has fetched.
  BOOLEAN                       Changed;
  EFI_USB_IO_PROTOCOL          *UsbIo;
  UINT8                         Endpoint;
  TabletLayout                  Layout;
};

// Steps back from the embedded protocol to its Tablet. This holds only for a Pointer that lies
// inside a Tablet; nothing is checked here, which is why Stop compares the signature itself.
Tablet *TabletOf(EFI_ABSOLUTE_POINTER_PROTOCOL *This) {
  return reinterpret_cast<Tablet *>(reinterpret_cast<UINT8 *>(This) - OFFSET_OF(Tablet, Pointer));
}

// Called by the USB stack for each interrupt transfer. It overwrites State, so a reader gets the
// newest report and not a queue of them.
EFI_STATUS EFIAPI OnReport(IN VOID *Data, IN UINTN DataLength, IN VOID *Context, IN UINT32 Result) {
  auto *Device = static_cast<Tablet *>(Context);
  // A failed or empty transfer leaves the last state as it was.
  if (Result != EFI_USB_NOERROR || Data == nullptr) {
    return EFI_SUCCESS;
  }
  Qz::ByteSpan Report(Data, DataLength);
  if (Device->Layout.ReportId != 0 && Report[0] != Device->Layout.ReportId) {
    return EFI_SUCCESS;
  }
  Device->State.CurrentX = FieldValue(Report, Device->Layout.X);
  Device->State.CurrentY = FieldValue(Report, Device->Layout.Y);
  Device->State.CurrentZ = 0;
  // Built anew from each report, so releasing the button shows up as a change to 0 at the current
  // position.
  Device->State.ActiveButtons =
      (FieldValue(Report, Device->Layout.Touch) != 0 ? EFI_ABSP_TouchActive : 0U) |
      (Device->Layout.Alternate.Present && FieldValue(Report, Device->Layout.Alternate) != 0 ? EFI_ABS_AltActive : 0U);
  Device->Changed = TRUE;
  return EFI_SUCCESS;
}

// Forgets the stored position and any unread report; the device itself is not contacted, and the
// extended-verification argument makes no difference.
EFI_STATUS EFIAPI ResetTablet(IN EFI_ABSOLUTE_POINTER_PROTOCOL *This, IN BOOLEAN) {
  Tablet *Device = TabletOf(This);
  ZeroMem(&Device->State, sizeof Device->State);
  Device->Changed = FALSE;
  return EFI_SUCCESS;
}

// Hands each report out once: after a successful call the answer is EFI_NOT_READY until OnReport
// stores another.
EFI_STATUS EFIAPI GetTabletState(IN EFI_ABSOLUTE_POINTER_PROTOCOL *This, OUT EFI_ABSOLUTE_POINTER_STATE *State) {
  if (This == nullptr || State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tablet *Device = TabletOf(This);
  if (!Device->Changed) {
    return EFI_NOT_READY;
  }
  *State          = Device->State;
  Device->Changed = FALSE;
  return EFI_SUCCESS;
}

// Runs when somebody waits on or checks WaitForInput. It signals only while a report is unread, so
// a wait that ends is matched by a GetTabletState that succeeds.
VOID EFIAPI CheckForInput(IN EFI_EVENT Event, IN VOID *Context) {
  if (static_cast<Tablet *>(Context)->Changed) {
    gBS->SignalEvent(Event);
  }
}

/// The tablet's interrupt-in endpoint, or 0.
UINT8 InterruptInEndpoint(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Count, UINT16 *PacketSize, UINT8 *Interval) {
  // The first match wins, and the outputs are written only then. An address with the IN bit set,
  // such as 0x81, cannot be 0, which leaves 0 free to mean none.
  for (UINT8 Index = 0; Index < Count; ++Index) {
    EFI_USB_ENDPOINT_DESCRIPTOR Endpoint;
    if (!EFI_ERROR(UsbIo->UsbGetEndpointDescriptor(UsbIo, Index, &Endpoint)) &&
        (Endpoint.EndpointAddress & USB_ENDPOINT_DIR_IN) != 0 &&
        (Endpoint.Attributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_INTERRUPT) {
      *PacketSize = Endpoint.MaxPacketSize;
      *Interval   = Endpoint.Interval;
      return Endpoint.EndpointAddress;
    }
  }
  return 0;
}

// Also fills in Interface, which Start goes on to use, so it has to run before any field of it is
// read.
bool IsReportProtocolPointer(EFI_USB_IO_PROTOCOL *UsbIo, EFI_USB_INTERFACE_DESCRIPTOR &Interface) {
  return !EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface)) && Interface.InterfaceClass == HidClass &&
         Interface.InterfaceSubClass != HidBootSubClass;
}

// A cheap test on the interface descriptor alone. A HID device that is no absolute pointer can
// pass it, and Start then refuses it after reading the report descriptor.
EFI_STATUS EFIAPI Supported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                            IN EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_USB_IO_PROTOCOL *UsbIo  = nullptr;
  EFI_STATUS           Status = gBS->OpenProtocol(Controller, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo),
                                                  This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_USB_INTERFACE_DESCRIPTOR Interface;
  Status = IsReportProtocolPointer(UsbIo, Interface) ? EFI_SUCCESS : EFI_UNSUPPORTED;
  // Closed whatever the outcome, as Start opens the protocol BY_DRIVER again and would get
  // EFI_ALREADY_STARTED.
  gBS->CloseProtocol(Controller, &gEfiUsbIoProtocolGuid, This->DriverBindingHandle, Controller);
  return Status;
}

/// The length of the interface's report descriptor, from the HID descriptor that follows the interface in the
/// configuration descriptor (the tablet does not hand the HID descriptor out on its own); 0 when there is none.
UINT16 ReportDescriptorLength(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 InterfaceNumber) {
  constexpr UINT8           InterfaceType = 0x04, HidType = 0x21, ReportType = 0x22;
  EFI_USB_CONFIG_DESCRIPTOR Header;
  // The header is fetched first for TotalLength, then the whole configuration with everything that
  // follows it.
  if (EFI_ERROR(UsbIo->UsbGetConfigDescriptor(UsbIo, &Header)) || Header.TotalLength < sizeof Header) {
    return 0;
  }
  auto   Bytes     = Qz::PoolPtr<UINT8>::Zeroed(Header.TotalLength);
  UINT32 UsbStatus = 0;
  if (!Bytes || EFI_ERROR(UsbGetDescriptor(UsbIo, static_cast<UINT16>(USB_DESC_TYPE_CONFIG << 8), 0, Header.TotalLength,
                                           Bytes.Get(), &UsbStatus))) {
    return 0;
  }
  Qz::ByteSpan Config(Bytes.Get(), Header.TotalLength);
  bool         Ours = false;
  // Each descriptor begins with its own length. A length below 2 ends the walk; 0 would otherwise
  // keep it on the same spot forever.
  for (UINTN At = 0; Config.Holds(At, 2) && Config[At] >= 2; At += Config[At]) {
    UINT8 Type = Config[At + 1];
    if (Type == InterfaceType) {
      // Set again at every interface descriptor, so a HID descriptor belonging to another
      // interface is passed over.
      Ours = Config[At + 2] == InterfaceNumber;
    } else if (Type == HidType && Ours && Config[At + 6] == ReportType) {
      UINT16 Length = 0;
      // Byte 6 names the type of the first subordinate descriptor and bytes 7 and 8 give its
      // length; a failed read counts as none.
      return Config.Read(At + 7, Length) ? Length : 0;
    }
  }
  return 0;
}

/// The device's input layout, from its report descriptor; FALSE when it is not an absolute pointer.
bool ReadLayout(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 InterfaceNumber, TabletLayout &Layout) {
  UINT16 Length = ReportDescriptorLength(UsbIo, InterfaceNumber);
  // At least one byte is requested, so the allocation is valid even for length 0, which the next
  // condition turns away.
  auto   Bytes  = Qz::PoolPtr<UINT8>::Zeroed(MAX(Length, 1));
  if (Length == 0 || !Bytes || EFI_ERROR(UsbGetReportDescriptor(UsbIo, InterfaceNumber, Length, Bytes.Get()))) {
    return false;
  }
  return ParseReportDescriptor(Qz::ByteSpan(Bytes.Get(), Length), Layout);
}

EFI_STATUS EFIAPI Start(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller, IN EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_USB_IO_PROTOCOL *UsbIo  = nullptr;
  EFI_STATUS           Status = gBS->OpenProtocol(Controller, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo),
                                                  This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Early returns undo the work in reverse order of declaration: the event closes while Device
  // still exists, then Device is freed, then USB I/O is closed.
  Qz::ScopeGuard Close(
      [&] { gBS->CloseProtocol(Controller, &gEfiUsbIoProtocolGuid, This->DriverBindingHandle, Controller); });

  EFI_USB_INTERFACE_DESCRIPTOR Interface;
  auto                         Device = Qz::PoolPtr<Tablet>::Zeroed();
  if (!Device) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 PacketSize = 0;
  UINT8  Interval   = 0;
  // The left side must come first, because it fills in the NumEndpoints that the endpoint search
  // needs.
  if (!IsReportProtocolPointer(UsbIo, Interface) ||
      (Device->Endpoint = InterruptInEndpoint(UsbIo, Interface.NumEndpoints, &PacketSize, &Interval)) == 0) {
    return EFI_UNSUPPORTED;
  }
  if (!ReadLayout(UsbIo, Interface.InterfaceNumber, Device->Layout)) {
    DEBUG((DEBUG_INFO, "TouchScreenDriver stand-in: HID device %02x/%02x/%02x is no absolute pointer\n",
           Interface.InterfaceClass, Interface.InterfaceSubClass, Interface.InterfaceProtocol));
    return EFI_UNSUPPORTED;
  }
  Device->Signature         = TabletSignature;
  Device->UsbIo             = UsbIo;
  Device->Mode.AbsoluteMaxX = Device->Layout.X.Maximum;
  Device->Mode.AbsoluteMaxY = Device->Layout.Y.Maximum;
  Device->Mode.Attributes   = Device->Layout.Alternate.Present ? EFI_ABSP_SupportsAltActive : 0U;
  Device->Pointer.Reset     = ResetTablet;
  Device->Pointer.GetState  = GetTabletState;
  Device->Pointer.Mode      = &Device->Mode;
  Status = gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, CheckForInput, Device.Get(), &Device->Pointer.WaitForInput);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Qz::ScopeGuard CloseEvent([&] { gBS->CloseEvent(Device->Pointer.WaitForInput); });
  // Reports may arrive from here on, so Layout has to be complete already. The polling interval
  // must be at least 1, hence the MAX.
  Status = UsbIo->UsbAsyncInterruptTransfer(UsbIo, Device->Endpoint, TRUE, MAX(Interval, 1), PacketSize, OnReport,
                                            Device.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Published last, since a consumer may call the protocol as soon as it is installed.
  Status =
      gBS->InstallMultipleProtocolInterfaces(&Controller, &gEfiAbsolutePointerProtocolGuid, &Device->Pointer, nullptr);
  if (EFI_ERROR(Status)) {
    // The transfer must be cancelled before the return frees Device, which OnReport writes to.
    UsbIo->UsbAsyncInterruptTransfer(UsbIo, Device->Endpoint, FALSE, 0, 0, nullptr, nullptr);
    return Status;
  }
  DEBUG((DEBUG_INFO, "TouchScreenDriver stand-in: tablet 0..%u x 0..%u\n", Device->Layout.X.Maximum,
         Device->Layout.Y.Maximum));
  // From here on the event, the open protocol and the memory belong to the running driver, and
  // Stop releases them.
  CloseEvent.Dismiss();
  Close.Dismiss();
  Device.Release();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller, IN UINTN, IN EFI_HANDLE *) {
  EFI_ABSOLUTE_POINTER_PROTOCOL *Pointer = nullptr;
  EFI_STATUS                     Status =
      gBS->OpenProtocol(Controller, &gEfiAbsolutePointerProtocolGuid, reinterpret_cast<VOID **>(&Pointer),
                        This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return EFI_UNSUPPORTED;
  }
  Tablet *Device = TabletOf(Pointer);
  // The pointer protocol on this handle could come from another driver, whose structure must not
  // be treated as a Tablet.
  if (Device->Signature != TabletSignature) {
    return EFI_UNSUPPORTED;
  }
  // Done before anything is taken apart: if a consumer holds on to the protocol and this fails,
  // the tablet keeps working.
  Status =
      gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiAbsolutePointerProtocolGuid, &Device->Pointer, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Ends the callbacks before the event and the memory they use are released.
  Device->UsbIo->UsbAsyncInterruptTransfer(Device->UsbIo, Device->Endpoint, FALSE, 0, 0, nullptr, nullptr);
  gBS->CloseEvent(Device->Pointer.WaitForInput);
  gBS->CloseProtocol(Controller, &gEfiUsbIoProtocolGuid, This->DriverBindingHandle, Controller);
  FreePool(Device);
  return EFI_SUCCESS;
}

// The two null handles are filled in by EfiLibInstallDriverBinding.
EFI_DRIVER_BINDING_PROTOCOL mBinding = {Supported, Start, Stop, 0x10, nullptr, nullptr};

} // namespace

// Only registers the binding, on the image's own handle; no device is touched until a controller
// is connected.
extern "C" EFI_STATUS EFIAPI TouchScreenDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  return EfiLibInstallDriverBinding(ImageHandle, SystemTable, &mBinding, ImageHandle);
}
