// The platform settings a notebook has from the factory, and the UEFI boot-order record that the boot manager keeps
// in step with BootOrder.
#include "BootManager.h"

namespace Bds {

namespace {

VOID SeedIfMissing(const CHAR16 *Name, const VOID *Bytes, UINTN Size) {
  UINTN      Existing = 0;
  EFI_STATUS Status   = gRT->GetVariable(const_cast<CHAR16 *>(Name), &gSetupVariableGuid, nullptr, &Existing, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    return;
  }
  Status = gRT->SetVariable(const_cast<CHAR16 *>(Name), &gSetupVariableGuid, StoredAttributes, Size,
                            const_cast<VOID *>(Bytes));
  DEBUG((DEBUG_INFO, "BootManager: seeded %s (%r)\n", Name, Status));
}

/// A boot-order record with no entries and its kind of boot enabled.
PlatformBootOrderRecord EmptyRecord() {
  PlatformBootOrderRecord Record{};
  Record.BootTypeEnabled = 1;
  return Record;
}

/// BootOrder's numbers.
struct BootOrderNumbers {
  Qz::VariableBytes Variable;
  UINTN             Count() const { return Variable.Bytes.Count() / sizeof(UINT16); }
  UINT16            operator[](UINTN Index) const {
               return ReadUnaligned16(&reinterpret_cast<const UINT16 *>(Variable.Bytes.Data())[Index]);
  }
};

BOOLEAN InOrder(const BootOrderNumbers &Order, UINT16 Number) {
  for (UINTN Index = 0; Index < Order.Count(); ++Index) {
    if (Order[Index] == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN InRecord(const PlatformBootOrderRecord &Record, UINT16 Number) {
  for (UINTN Index = 0; Index < Record.Count; ++Index) {
    if (ReadUnaligned16(&Record.OptionNumber[Index]) == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

} // namespace

VOID InitializeLanguages() {
  // The languages the platform offers are given at every start; the chosen ones only when there are none yet.
  struct LanguageVariable {
    const CHAR16 *Codes, *Chosen;
    const CHAR8  *Offered, *Default;
  };
  const LanguageVariable Variables[] = {
      {u"PlatformLangCodes"_s, u"PlatformLang"_s,
       reinterpret_cast<const CHAR8 *>(PcdGetPtr(PcdUefiVariableDefaultPlatformLangCodes)),
       reinterpret_cast<const CHAR8 *>(PcdGetPtr(PcdUefiVariableDefaultPlatformLang))},
      {u"LangCodes"_s, u"Lang"_s, reinterpret_cast<const CHAR8 *>(PcdGetPtr(PcdUefiVariableDefaultLangCodes)),
       reinterpret_cast<const CHAR8 *>(PcdGetPtr(PcdUefiVariableDefaultLang))},
  };
  for (const LanguageVariable &Variable : Variables) {
    gRT->SetVariable(const_cast<CHAR16 *>(Variable.Codes), &gEfiGlobalVariableGuid,
                     EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, AsciiStrSize(Variable.Offered),
                     const_cast<CHAR8 *>(Variable.Offered));
    UINTN Size = 0;
    if (gRT->GetVariable(const_cast<CHAR16 *>(Variable.Chosen), &gEfiGlobalVariableGuid, nullptr, &Size, nullptr) !=
        EFI_BUFFER_TOO_SMALL) {
      gRT->SetVariable(const_cast<CHAR16 *>(Variable.Chosen), &gEfiGlobalVariableGuid, StoredAttributes,
                       AsciiStrSize(Variable.Default), const_cast<CHAR8 *>(Variable.Default));
    }
  }
}

VOID SeedSettings() {
  static const UINT8      BootOptions[]     = {0x01, 0x00, 0x00, 0x00, 0x01, 0x01};
  static const UINT8      DeviceOptions[]   = {0x01, 0x01, 0x00, 0x00, 0x00};
  static const UINT8      SecurityOptions[] = {0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PlatformBootOrderRecord Record            = EmptyRecord();
  SeedIfMissing(u"QZ_BootOptions"_s, BootOptions, sizeof BootOptions);
  SeedIfMissing(PLATFORM_UEFI_BOOT_ORDER_NAME, &Record, sizeof Record);
  SeedIfMissing(PLATFORM_LEGACY_BOOT_ORDER_NAME, &Record, sizeof Record);
  SeedIfMissing(u"QZ_DeviceOptions"_s, DeviceOptions, sizeof DeviceOptions);
  SeedIfMissing(u"QZ_SecurityOptions"_s, SecurityOptions, sizeof SecurityOptions);
}

VOID SyncUefiBootOrderRecord() {
  auto Record = ReadPlatformBootOrder(PLATFORM_UEFI_BOOT_ORDER_NAME);
  if (!Record) {
    DEBUG((DEBUG_INFO, "BootManager: no readable UEFI boot-order record\n"));
    return;
  }
  BootOrderNumbers Order{Qz::ReadVariableBytes(u"BootOrder"_s, gEfiGlobalVariableGuid)};
  BOOLEAN          Changed = FALSE;
  for (UINTN Index = Record->Count; Index > 0; --Index) {
    UINT16 Number = ReadUnaligned16(&Record->OptionNumber[Index - 1]);
    if (!InOrder(Order, Number)) {
      Changed = RemovePlatformBootOrderEntry(*Record, Number) || Changed;
    }
  }
  for (UINTN Index = 0; Index < Order.Count() && Record->Count < PLATFORM_BOOT_ORDER_ENTRIES; ++Index) {
    UINT16                Number = Order[Index];
    BootManagerLoadOption Option{};
    if (InRecord(*Record, Number) || EFI_ERROR(GetBootOptionByNumber(Number, &Option))) {
      continue;
    }
    LoadOptionGuard Guard(Option);
    if ((Option.Attributes & LOAD_OPTION_CATEGORY) != LOAD_OPTION_CATEGORY_BOOT || Bm::IsBbsPath(Option.FilePath)) {
      continue;
    }
    UINT16 Count = Record->Count;
    WriteUnaligned16(&Record->OptionNumber[Count], Number);
    Record->EntryEnabled[Count] = 1;
    Record->Position[Count]     = static_cast<UINT8>(Count + 1);
    Record->Count               = Count + 1;
    Changed                     = TRUE;
  }
  if (Changed) {
    EFI_STATUS Status = gRT->SetVariable(PLATFORM_UEFI_BOOT_ORDER_NAME, &gSetupVariableGuid, StoredAttributes,
                                         sizeof(PlatformBootOrderRecord), Record.Get());
    DEBUG((DEBUG_INFO, "BootManager: UEFI boot-order record now has %u entries (%r)\n", Record->Count, Status));
    // The library answers its policy from a cache of the record.
    FreeBootOrderSettings();
  }
}

} // namespace Bds
