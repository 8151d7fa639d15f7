// Stands in for the boot-menu application that the start-up menu starts: it lists the active boot options (with
// the one-byte load option 0x01 only the network ones) in a menu box and boots the choice through the platform's
// boot library. Without the dialog service it says so on screen and returns.
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>
#include <Library/BootManagerLib.h>

extern "C" {
#include <Protocol/Dialog.h>
#include <Protocol/LoadedImage.h>
}

extern "C" EFI_STATUS EFIAPI BootMenuAppMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded      = nullptr;
  BOOLEAN                    NetworkOnly = FALSE;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)))) {
    // What the start-up menu handed over, for the tests that follow its dispatch.
    const auto *Bytes = static_cast<const UINT8 *>(Loaded->LoadOptions);
    DEBUG((DEBUG_INFO, "BootMenuApp: %u bytes of load options", Loaded->LoadOptionsSize));
    for (UINT32 Index = 0; Bytes != nullptr && Index < Loaded->LoadOptionsSize && Index < 32; Index++) {
      DEBUG((DEBUG_INFO, " %02x", Bytes[Index]));
    }
    DEBUG((DEBUG_INFO, "\n"));
    NetworkOnly = Bytes != nullptr && Loaded->LoadOptionsSize == 1 && Bytes[0] == 0x01;
  }
  DEBUG((DEBUG_INFO, "BootMenuApp: %a\n", NetworkOnly ? "network options" : "all options"));
  DIALOG_PROTOCOL *Dialog = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gDialogProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Dialog)))) {
    Print(u"The dialog service (Velloquin) is not part of this firmware yet: no boot menu.\n"_s);
    DEBUG((DEBUG_INFO, "BootMenuApp: the dialog service is missing\n"));
    gBS->Stall(2000000);
    return EFI_NOT_FOUND;
  }
  LoadOptionList Options;
  auto           Entries = Qz::PoolArray<DialogOption>::Zeroed(Options.Count() + 1);
  auto           List    = Qz::PoolArray<DialogOption *>::Zeroed(Options.Count() + 1);
  auto           Chosen  = Qz::PoolArray<UINTN>::Zeroed(Options.Count() + 1);
  if (!Entries || !List || !Chosen) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Shown = 0;
  for (UINTN Index = 0; Index < Options.Count(); ++Index) {
    BootManagerLoadOption &Option = Options.Data()[Index];
    if ((Option.Attributes & LOAD_OPTION_ACTIVE) == 0 || (Option.Attributes & LOAD_OPTION_CATEGORY) != 0 ||
        (NetworkOnly && !IsNetworkDevicePath(&Option))) {
      continue;
    }
    Entries[Shown].Text  = Option.Description != nullptr ? Option.Description : u"(no name)"_s;
    Entries[Shown].Value = Shown;
    List[Shown]          = &Entries[Shown];
    Chosen[Shown]        = Index;
    ++Shown;
  }
  UINT64     Value = DIALOG_VALUE_NONE;
  EFI_STATUS Status =
      Dialog->ShowMenuBox(u"Boot Menu"_s, nullptr, nullptr, List.Data(), nullptr, TRUE, TRUE, 0, &Value, FALSE, 0);
  if (EFI_ERROR(Status) || Value >= Shown) {
    return Status;
  }
  BootManagerLoadOption &Option = Options.Data()[Chosen[static_cast<UINTN>(Value)]];
  // Through the boot wrapper, which tells the platform before a network boot.
  BmBootLoadOption(&Option);
  DEBUG((DEBUG_INFO, "BootMenuApp: Boot%04x -> %r\n", static_cast<UINT32>(Option.OptionNumber), Option.Status));
  return Option.Status;
}
