// The console variables and their editors, the ConIn copy kept while ConIn is replaced, the hot-key record in CMOS
// and the library's hot-key service. Nothing in this firmware registers a hot key; the service answers for those
// that are on its list.
#include "BootManagerInternal.h"

extern "C" {
#include <Library/CmosAccessLib.h>
#include <Library/HiiLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SimpleTextInEx.h>
}

namespace {

using Qz::PoolPtr;

/// The variable of a console type (a function: string literals of CHAR16 are no constants).
const CHAR16 *ConsoleName(ConsoleType Type) {
  switch (Type) {
    case ConsoleType::ConIn:
      return u"ConIn"_s;
    case ConsoleType::ConOut:
      return u"ConOut"_s;
    case ConsoleType::ErrOut:
      return u"ErrOut"_s;
    case ConsoleType::ConInDev:
      return u"ConInDev"_s;
    case ConsoleType::ConOutDev:
      return u"ConOutDev"_s;
    default:
      return u"ErrOutDev"_s;
  }
}

/// The *Dev variables describe this boot only.
constexpr UINT32 DeviceListAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// A console variable as a path; empty when it is missing or not a well-formed multi-instance path.
struct ConsolePath {
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path;
  UINTN                             Size = 0;
};

ConsolePath ReadConsolePath(const CHAR16 *Name, const EFI_GUID &Guid) {
  ConsolePath Result;
  UINTN       Size = 0;
  Result.Path.Reset(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(BmGetVariableAndSize(Name, &Guid, &Size)));
  if (Result.Path && Bm::ValidMultiPathSize(Result.Path.Get(), Size) == 0) {
    DEBUG((DEBUG_WARN, "%s holds no valid device path; it is treated as empty\n", Name));
    Result.Path.Reset();
  }
  Result.Size = Result.Path ? Size : 0;
  return Result;
}

EFI_STATUS WriteStored(const CHAR16 *Name, const EFI_GUID &Guid, UINTN Size, const VOID *Data) {
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), Bm::StoredVariableAttributes, Size,
                          const_cast<VOID *>(Data));
}

EFI_STATUS DeleteVariable(const CHAR16 *Name, const EFI_GUID &Guid) {
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), 0, 0, nullptr);
  return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
}

BOOLEAN VariableExists(const CHAR16 *Name, const EFI_GUID &Guid) {
  UINTN Size = 0;
  return gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), nullptr, &Size, nullptr) ==
         EFI_BUFFER_TOO_SMALL;
}

/// Runs the Modifier on ConIn and writes what it leaves. The Modifier may replace the path; both the old and the
/// new buffer are freed here.
EFI_STATUS ApplyModifier(ConInModifier Modifier, ConsolePath ConIn) {
  EFI_DEVICE_PATH_PROTOCOL *Path = ConIn.Path.Get();
  UINTN                     Size = ConIn.Size;
  Modifier(&Path, &Size);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Replaced(Path != ConIn.Path.Get() ? Path : nullptr);
  return WriteStored(u"ConIn"_s, gEfiGlobalVariableGuid, Path != nullptr ? Size : 0, Path);
}

// --- Hot keys -----------------------------------------------------------------------------------------------------

struct HotKeyMessage {
  UINT16        ScanCode;
  EFI_STRING_ID StringId;
};
constexpr HotKeyMessage HotKeyMessages[] = {
    {SCAN_ESC, 6}, {SCAN_F1, 10}, {SCAN_F2, 9},  {SCAN_F3, 7},    {SCAN_F9, 3},
    {SCAN_F10, 5}, {SCAN_F11, 8}, {SCAN_F12, 4}, {SCAN_NULL, 11},
};

/// The HII package list that holds the hot-key messages (registered by the platform).
constexpr EFI_GUID HotKeyMessagesPackageList = {
    0x2A340805, 0x9FB8, 0x44D6, {0x9A, 0xB6, 0xEB, 0xA3, 0x52, 0x6E, 0x50, 0x7E}};

EFI_LOCK mHotKeyLock = EFI_INITIALIZE_LOCK_VARIABLE(TPL_NOTIFY);

BOOLEAN SameKey(const EFI_KEY_DATA &Pressed, const EFI_KEY_DATA &Wanted) {
  return Pressed.Key.ScanCode == Wanted.Key.ScanCode && Pressed.Key.UnicodeChar == Wanted.Key.UnicodeChar &&
         ((Pressed.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) == 0 ||
          Pressed.KeyState.KeyShiftState == Wanted.KeyState.KeyShiftState);
}

/// The CMOS shift-state byte of a key's shift state.
UINT8 CmosShiftState(UINT32 ShiftState) {
  if ((ShiftState & (EFI_RIGHT_ALT_PRESSED | EFI_LEFT_ALT_PRESSED)) != 0) {
    return 4;
  }
  if ((ShiftState & (EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_CONTROL_PRESSED)) != 0) {
    return 2;
  }
  if ((ShiftState & (EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED)) != 0) {
    return 1;
  }
  return 0;
}

/// A completed hot key: a fast boot leaves the key in CMOS for the full boot after a warm reset; otherwise the
/// hot key's option becomes the one to boot.
VOID TakeHotKey(const Bm::HotKey &Key, const EFI_KEY_DATA &Pressed) {
  if (IsFastBootActive()) {
    UINT8 ScanCode  = static_cast<UINT8>(Pressed.Key.ScanCode);
    UINT8 Shift     = CmosShiftState(Pressed.KeyState.KeyShiftState);
    UINT8 Character = static_cast<UINT8>(Pressed.Key.UnicodeChar);
    WriteCmosByte(CMOS_HOT_KEY_SCAN_CODE, &ScanCode);
    WriteCmosByte(CMOS_HOT_KEY_MODIFIERS, &Shift);
    WriteCmosByte(CMOS_HOT_KEY_CHARACTER, &Character);
    gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
    return;
  }
  ClearHotkeyCmos();
  BootManagerLoadOption &Option = Bm::HotKeyBootOption();
  EfiBootManagerFreeLoadOption(&Option);
  if (EFI_ERROR(GetBootOptionByNumber(Key.BootOption, &Option))) {
    Option.OptionNumber = LoadOptionNumberUnassigned;
  }
}

VOID ShowHotKeyMessage(UINT16 ScanCode) {
  for (const HotKeyMessage &Message : HotKeyMessages) {
    if (Message.ScanCode != ScanCode) {
      continue;
    }
    PoolPtr<EFI_HII_HANDLE> Handles(HiiGetHiiHandles(&HotKeyMessagesPackageList));
    if (!Handles || Handles.Get()[0] == nullptr) {
      return;
    }
    Qz::PoolString Text(HiiGetString(Handles.Get()[0], Message.StringId, nullptr));
    if (!Text) {
      return;
    }
    PcdSetBoolS(PcdHotKeyMessageShown, TRUE);
    if (gST->ConOut != nullptr) {
      gST->ConOut->SetAttribute(gST->ConOut, EFI_WHITE | EFI_BACKGROUND_BLACK);
      Print(u"\r\n%s"_s, Text.Get());
    }
    return;
  }
}

LIST_ENTRY mHotKeys = INITIALIZE_LIST_HEAD_VARIABLE(mHotKeys);

BootManagerLoadOption mHotKeyBootOption = {LoadOptionNumberUnassigned};

} // namespace

namespace Bm {

LIST_ENTRY &HotKeyList() {
  return mHotKeys;
}

BootManagerLoadOption &HotKeyBootOption() {
  return mHotKeyBootOption;
}

EFI_EVENT gHotKeyTriggered = nullptr;

} // namespace Bm

EFI_STATUS EfiBootManagerUpdateConsoleVariable(ConsoleType Type, const EFI_DEVICE_PATH_PROTOCOL *Customized,
                                               const EFI_DEVICE_PATH_PROTOCOL *Exclusive) {
  if (static_cast<UINTN>(Type) >= static_cast<UINTN>(ConsoleType::Count)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Customized == Exclusive) {
    return EFI_UNSUPPORTED;
  }
  const CHAR16                     *Name    = ConsoleName(Type);
  ConsolePath                       Current = ReadConsolePath(Name, gEfiGlobalVariableGuid);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Result  = std::move(Current.Path);
  if (Exclusive != nullptr && Result) {
    Result.Reset(BmDeleteMatchingInstance(Result.Get(), Exclusive));
  }
  if (Customized != nullptr && !(Result && BmMatchDevicePaths(Result.Get(), Customized))) {
    if (Result) {
      Result.Reset(BmDeleteMatchingInstance(Result.Get(), Customized));
    }
    Result.Reset(AppendDevicePathInstance(Result.Get(), Customized));
  }
  UINT32 Attributes = Type <= ConsoleType::ErrOut ? Bm::StoredVariableAttributes : DeviceListAttributes;
  UINTN  Size       = Result ? GetDevicePathSize(Result.Get()) : 0;
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, Attributes, Size, Result.Get());
}

EFI_STATUS UpdateConInWithBackup(const EFI_GUID *VendorGuid, ConInModifier Modifier) {
  if (VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 Backup[32];
  CHAR16 Marker[32];
  UnicodeSPrint(Backup, sizeof Backup, u"%sBackup"_s, u"ConIn"_s);
  UnicodeSPrint(Marker, sizeof Marker, u"%sModify"_s, u"ConIn"_s);
  BOOLEAN Modified = VariableExists(Marker, *VendorGuid);

  if (Modifier != nullptr) {
    ConsolePath ConIn = ReadConsolePath(u"ConIn"_s, gEfiGlobalVariableGuid);
    if (!Modified) {
      // The copy must exist before the marker says there is one, and both before ConIn changes.
      if (ConIn.Path) {
        EFI_STATUS Status = WriteStored(Backup, *VendorGuid, ConIn.Size, ConIn.Path.Get());
        if (EFI_ERROR(Status)) {
          return Status;
        }
      }
      UINT8      One    = 1;
      EFI_STATUS Status = WriteStored(Marker, *VendorGuid, sizeof One, &One);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    // Already modified: the copy of the original stays, but ConIn may have gained paths since and is cut again.
    return ApplyModifier(Modifier, std::move(ConIn));
  }

  if (!Modified) {
    return EFI_SUCCESS;
  }
  ConsolePath Saved = ReadConsolePath(Backup, *VendorGuid);
  if (Saved.Path) {
    EFI_STATUS Status = WriteStored(u"ConIn"_s, gEfiGlobalVariableGuid, Saved.Size, Saved.Path.Get());
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  EFI_STATUS Status = DeleteVariable(Marker, *VendorGuid);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return DeleteVariable(Backup, *VendorGuid);
}

VOID ClearHotkeyCmos() {
  UINT8 Zero = 0;
  WriteCmosByte(CMOS_HOT_KEY_SCAN_CODE, &Zero);
  WriteCmosByte(CMOS_HOT_KEY_MODIFIERS, &Zero);
  WriteCmosByte(CMOS_HOT_KEY_CHARACTER, &Zero);
}

EFI_STATUS EFIAPI EfiBootManagerStopHotkeyService(EFI_EVENT Event, VOID *Context) {
  if (Event != nullptr) {
    gBS->CloseEvent(Event);
  }
  EfiAcquireLock(&mHotKeyLock);
  Qz::HandleRange Inputs = Qz::HandlesWith(gEfiSimpleTextInputExProtocolGuid);
  while (!IsListEmpty(&mHotKeys)) {
    Bm::HotKey *Key = BASE_CR(GetFirstNode(&mHotKeys), Bm::HotKey, Link);
    for (EFI_HANDLE Handle : Inputs) {
      EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Input = nullptr;
      if (EFI_ERROR(
              gBS->HandleProtocol(Handle, &gEfiSimpleTextInputExProtocolGuid, reinterpret_cast<VOID **>(&Input))) ||
          Input == nullptr) {
        continue;
      }
      for (UINTN Index = 0; Index < Key->CodeCount && Index < ARRAY_SIZE(Key->KeyData); Index++) {
        VOID *Notify = nullptr;
        if (!EFI_ERROR(Input->RegisterKeyNotify(Input, &Key->KeyData[Index], BmHotkeyCallback, &Notify))) {
          Input->UnregisterKeyNotify(Input, Notify);
        }
      }
    }
    RemoveEntryList(&Key->Link);
    FreePool(Key);
  }
  EfiReleaseLock(&mHotKeyLock);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BmHotkeyCallback(EFI_KEY_DATA *KeyData) {
  if (KeyData == nullptr) {
    return EFI_SUCCESS;
  }
  EfiAcquireLock(&mHotKeyLock);
  for (LIST_ENTRY *Link = GetFirstNode(&mHotKeys); !IsNull(&mHotKeys, Link); Link = GetNextNode(&mHotKeys, Link)) {
    Bm::HotKey *Key   = BASE_CR(Link, Bm::HotKey, Link);
    UINTN       Count = MIN(static_cast<UINTN>(Key->CodeCount), ARRAY_SIZE(Key->KeyData));
    if (Key->WaitingKey >= Count || !SameKey(*KeyData, Key->KeyData[Key->WaitingKey])) {
      Key->WaitingKey = 0;
      continue;
    }
    Key->WaitingKey++;
    if (Key->WaitingKey == Count) {
      Key->WaitingKey = 0;
      if (Bm::gHotKeyTriggered != nullptr) {
        gBS->SignalEvent(Bm::gHotKeyTriggered);
      }
      if (!Key->IsContinue) {
        TakeHotKey(*Key, *KeyData);
      }
    }
    ShowHotKeyMessage(KeyData->Key.ScanCode);
  }
  EfiReleaseLock(&mHotKeyLock);
  return EFI_SUCCESS;
}
