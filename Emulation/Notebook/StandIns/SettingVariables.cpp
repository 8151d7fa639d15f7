// Stands in for the platform's creation of the setup settings: nothing else makes them, and the setup driver
// never creates a variable when it saves. Each buffer varstore of the registered setup form sets becomes a
// non-volatile variable of its size holding the forms' standard defaults (option and check-box default flags,
// DEFAULT opcodes), then the hardware profile of this notebook: the flags that say a device or a choice exists.
#include "SettingVariables.h"

#include <Cpp/Boot.h>
#include <Cpp/IfrWalker.h>
#include <Cpp/Pool.h>

extern "C" {
#include <Guid/FactoryDataVariable.h>
#include <Guid/SetupFormSets.h>
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/SetupFormSetHandle.h>
}

#include "../../../SetupConfig/FormSets/FormVariables.h"

namespace {

constexpr UINT32 NvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINTN  MaxVarStores = 96;
constexpr UINTN  MaxNameChars = 64;

struct VarStore {
  UINT16               Id;
  EFI_GUID             Guid;
  CHAR16               Name[MaxNameChars];
  Qz::PoolArray<UINT8> Bytes;
};

/// One byte of the hardware profile: what this notebook has.
struct ProfileByte {
  const char16_t *Name; // char16_t: the tables are constant data, made by no constructor
  UINTN           Offset;
  UINT8           Value;
};
constexpr ProfileByte Profile[] = {
    {u"IntelTechnologiesOptions", OFFSET_OF(INTEL_TECHNOLOGIES_OPTIONS, VtxOffered), 1},
    {u"IntelTechnologiesOptions", OFFSET_OF(INTEL_TECHNOLOGIES_OPTIONS, VtdOffered), 1},
    {u"IntelTechnologiesOptions", OFFSET_OF(INTEL_TECHNOLOGIES_OPTIONS, TxtOffered), 1},
    {u"IntelTechnologiesOptions", OFFSET_OF(INTEL_TECHNOLOGIES_OPTIONS, HyperthreadingOffered), 1},
    {u"IntelTechnologiesOptions", OFFSET_OF(INTEL_TECHNOLOGIES_OPTIONS, TurboBoostOffered), 1},
    {u"IntelTechnologiesOptions", OFFSET_OF(INTEL_TECHNOLOGIES_OPTIONS, MultiProcessorOffered), 1},
    {u"SoftwareGuardTech", OFFSET_OF(SOFTWARE_GUARD_TECH, Offered), 1},
    {u"UmaVideoMemory", OFFSET_OF(UMA_VIDEO_MEMORY, Offered), 1},
    {u"UmaVideoMemory", OFFSET_OF(UMA_VIDEO_MEMORY, Variant), 1},
    {u"ExUsbPortImplementation2", OFFSET_OF(EX_USB_PORT_IMPLEMENTATION2, FrontPresent), 1},
    {u"ExUsbPortImplementation2", OFFSET_OF(EX_USB_PORT_IMPLEMENTATION2, FrontCount), 3},
    {u"ExUsbPortImplementation2", OFFSET_OF(EX_USB_PORT_IMPLEMENTATION2, LeftPresent), 1},
    {u"ExUsbPortImplementation2", OFFSET_OF(EX_USB_PORT_IMPLEMENTATION2, LeftCount), 2},
    {u"ExUsbPortImplementation2", OFFSET_OF(EX_USB_PORT_IMPLEMENTATION2, RightPresent), 1},
    {u"ExUsbPortImplementation2", OFFSET_OF(EX_USB_PORT_IMPLEMENTATION2, RightCount), 2},
    {u"MeOptions", OFFSET_OF(ME_OPTIONS, Present), 1},
    {u"ChipsetAdvancedSetupoptions", OFFSET_OF(CHIPSET_ADVANCED_SETUP_OPTIONS, Offered), 1},
    {u"SmartCard", OFFSET_OF(SMART_CARD, Present), 1},
    {u"QZ_GptSaveRestore", OFFSET_OF(QZ_PARTITION_SAVE_RESTORE, Available), 1},
    {u"QZ_SecurityOptions", OFFSET_OF(QZ_SECURITY_OPTIONS, LegacyBootSupport), 1},
};

/// The factory data: made once with known texts, never put back to defaults.
struct FactoryText {
  const char16_t *Name;
  const char16_t *Text;
  UINTN           Offset; ///< in characters
};
constexpr FactoryText FactoryTexts[] = {
    {u"FactoryConfig", u"3K3Q 6b 7M 7W aw bh dU dX", 0},
    {u"BuildId", u"17WWRHAT6av#SABA#DABA", 0},
    {u"QZ_MUD", u"5CG7211QZK", 0},
    {u"QZ_MUD", u"Z3C51EA#ABA", 33},
    {u"QZ_MUD", u"Qz Notebook", 82},
    {u"QZ_MUD", u"PXPCK028J9P8AV", 131},
    {u"QZ_MUD", u"Qz Notebook 14", 146},
    {u"QZ_TAGS", u"QZ-ASSET-0042", 0},
};

const CHAR16 *Wide(const char16_t *Text) {
  return reinterpret_cast<const CHAR16 *>(Text);
}

/// The setup driver's own flag variables: volatile, rebuilt by the driver at every start, never made here.
constexpr const char16_t *DriverFlagVariables[] = {u"PlatformSupport",  u"SetupMiscMemFlags",   u"SetupMemFlags",
                                                   u"SecurtiyMemFlags", u"MudAndSysIdsDisplay", u"RestoreApplyDisplay",
                                                   u"PwDisplay",        u"QzCpuFlags"};

bool IsDriverFlag(const VarStore &Store) {
  for (const char16_t *Name : DriverFlagVariables) {
    if (StrCmp(Wide(Name), Store.Name) == 0) {
      return true;
    }
  }
  return false;
}

bool IsFactoryData(const VarStore &Store) {
  return CompareGuid(&Store.Guid, &gFactoryDataVariableGuid);
}

/// The bytes a numeric default of IFR type Type takes.
UINTN WidthOfType(UINT8 Type) {
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
      return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
      return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64:
      return 8;
    default:
      return 0;
  }
}

class Seeder {
public:
  /// Reads the varstores of one form set's package list and the defaults its questions give them.
  void Collect(EFI_HII_HANDLE Handle) {
    UINTN Size = 0;
    if (gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      return;
    }
    auto List = Qz::PoolArray<UINT8>::Zeroed(Size);
    if (!List || EFI_ERROR(gHiiDatabase->ExportPackageLists(
                     gHiiDatabase, Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.Data())))) {
      return;
    }
    Qz::HiiPackageWalker Packages(Qz::ByteSpan(List.Data(), Size));
    Qz::HiiPackage       Package;
    while (Packages.Next(Package)) {
      if (Package.Type == EFI_HII_PACKAGE_FORMS) {
        CollectForms(Package.Bytes.Sub(sizeof(EFI_HII_PACKAGE_HEADER)));
      }
    }
  }

  void Write(SeedMode Mode) {
    for (UINTN Index = 0; Index < mCount; Index++) {
      WriteOne(mStores[Index], Mode);
    }
  }

  template <class Visitor>
  void Visit(Visitor &&Each) {
    for (UINTN Index = 0; Index < mCount; Index++) {
      Each(mStores[Index]);
    }
  }

private:
  VarStore *StoreOf(UINT16 Id) {
    for (UINTN Index = 0; Index < mCount; Index++) {
      if (mStores[Index].Id == Id) {
        return &mStores[Index];
      }
    }
    return nullptr;
  }

  void AddVarStore(const Qz::IfrOpcode &Opcode) {
    constexpr UINTN NameOffset = 22; // header, GUID, id, size
    UINT16          Id = 0, Size = 0;
    if (mCount == MaxVarStores || !Opcode.Read(18, Id) || !Opcode.Read(20, Size) || Size == 0 || StoreOf(Id)) {
      return;
    }
    VarStore &Store = mStores[mCount];
    Opcode.Read(2, Store.Guid);
    UINTN Chars = 0;
    for (; Chars + 1 < MaxNameChars && NameOffset + Chars < Opcode.Length(); Chars++) {
      UINT8 C = Opcode.Bytes[NameOffset + Chars];
      if (C == 0) {
        break;
      }
      Store.Name[Chars] = C;
    }
    Store.Name[Chars] = 0;
    Store.Id          = Id;
    Store.Bytes       = Qz::PoolArray<UINT8>::Zeroed(Size);
    if (Store.Bytes && Chars != 0) {
      mCount++;
    }
  }

  void Put(UINT64 Value, UINTN Width) {
    if (mQuestion == nullptr || Width == 0) {
      return;
    }
    UINTN Fits = mWidth < Width ? mWidth : Width;
    if (mOffset + Fits > mQuestion->Bytes.Count()) {
      return;
    }
    CopyMem(mQuestion->Bytes.Data() + mOffset, &Value, Fits);
  }

  void CollectForms(Qz::ByteSpan Opcodes) {
    Qz::IfrOpcodeWalker Walker(Opcodes);
    Qz::IfrOpcode       Opcode;
    while (Walker.Next(Opcode)) {
      if (Opcode.Code == EFI_IFR_END_OP && mQuestion != nullptr && Walker.Depth() < mQuestionDepth) {
        mQuestion = nullptr;
        continue;
      }
      switch (Opcode.Code) {
        case EFI_IFR_VARSTORE_OP:
          AddVarStore(Opcode);
          break;
        case EFI_IFR_ONE_OF_OP:
        case EFI_IFR_NUMERIC_OP:
        case EFI_IFR_CHECKBOX_OP:
        case EFI_IFR_ORDERED_LIST_OP:
          StartQuestion(Opcode, Walker.Depth());
          break;
        case EFI_IFR_ONE_OF_OPTION_OP: {
          UINT8  Flags = 0, Type = 0;
          UINT64 Value = 0;
          if (Opcode.Read(4, Flags) && Opcode.Read(5, Type) && (Flags & EFI_IFR_OPTION_DEFAULT) != 0) {
            UINTN Width = WidthOfType(Type);
            if (Width != 0 && Opcode.Holds(6, Width)) {
              CopyMem(&Value, Opcode.Bytes.Data() + 6, Width);
              Put(Value, Width);
            }
          }
          break;
        }
        case EFI_IFR_DEFAULT_OP: {
          UINT16 DefaultId = 0xFFFF;
          UINT8  Type      = 0;
          UINT64 Value     = 0;
          if (Opcode.Read(2, DefaultId) && DefaultId == EFI_HII_DEFAULT_CLASS_STANDARD && Opcode.Read(4, Type)) {
            UINTN Width = WidthOfType(Type);
            if (Width != 0 && Opcode.Holds(5, Width)) {
              CopyMem(&Value, Opcode.Bytes.Data() + 5, Width);
              Put(Value, Width);
            }
          }
          break;
        }
        default:
          break;
      }
    }
  }

  void StartQuestion(const Qz::IfrOpcode &Opcode, UINTN Depth) {
    UINT16 VarStoreId = 0, Offset = 0;
    UINT8  Flags = 0;
    mQuestion    = nullptr;
    if (!Opcode.Read(8, VarStoreId) || !Opcode.Read(10, Offset) || !Opcode.Read(13, Flags)) {
      return;
    }
    mQuestion      = StoreOf(VarStoreId);
    mOffset        = Offset;
    mQuestionDepth = Opcode.Scope ? Depth : 0;
    switch (Opcode.Code) {
      case EFI_IFR_CHECKBOX_OP:
        mWidth = 1;
        if ((Flags & EFI_IFR_CHECKBOX_DEFAULT) != 0) {
          Put(1, 1);
        }
        break;
      case EFI_IFR_ORDERED_LIST_OP:
        mWidth = 1;
        break;
      default:
        mWidth = static_cast<UINTN>(1) << (Flags & EFI_IFR_NUMERIC_SIZE);
        break;
    }
    if (!Opcode.Scope) {
      mQuestion = nullptr;
    }
  }

  void ApplyProfile(VarStore &Store) {
    for (const ProfileByte &Byte : Profile) {
      if (StrCmp(Wide(Byte.Name), Store.Name) == 0 && Byte.Offset < Store.Bytes.Count()) {
        Store.Bytes[Byte.Offset] = Byte.Value;
      }
    }
    for (const FactoryText &Text : FactoryTexts) {
      UINTN Bytes = StrLen(Wide(Text.Text)) * sizeof(CHAR16);
      if (StrCmp(Wide(Text.Name), Store.Name) == 0 && Text.Offset * sizeof(CHAR16) + Bytes <= Store.Bytes.Count()) {
        CopyMem(Store.Bytes.Data() + Text.Offset * sizeof(CHAR16), Text.Text, Bytes);
      }
    }
  }

  void WriteOne(VarStore &Store, SeedMode Mode) {
    if (IsDriverFlag(Store)) {
      return;
    }
    UINT32     Attributes = 0;
    UINTN      Size       = 0;
    EFI_STATUS Status     = gRT->GetVariable(Store.Name, &Store.Guid, &Attributes, &Size, nullptr);
    bool       Exists     = Status == EFI_BUFFER_TOO_SMALL;
    if (Exists &&
        (Mode == SeedMode::MissingOnly || (Attributes & EFI_VARIABLE_NON_VOLATILE) == 0 || IsFactoryData(Store))) {
      return;
    }
    ApplyProfile(Store);
    gRT->SetVariable(Store.Name, &Store.Guid, Exists ? Attributes : NvBsRt, Store.Bytes.Count(), Store.Bytes.Data());
  }

  VarStore  mStores[MaxVarStores];
  UINTN     mCount         = 0;
  VarStore *mQuestion      = nullptr;
  UINTN     mOffset        = 0;
  UINTN     mWidth         = 0;
  UINTN     mQuestionDepth = 0;
};

SETUP_FORMSET_HANDLE_PROTOCOL *FormSets() {
  SETUP_FORMSET_HANDLE_PROTOCOL *Handles = nullptr;
  gBS->LocateProtocol(&gSetupFormSetHandleProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Handles));
  return Handles;
}

const EFI_GUID *const SetupFormSets[] = {&gMainFormSetGuid, &gSecurityFormSetGuid, &gAdvancedFormSetGuid};

template <class Action>
void WithSeeder(const EFI_GUID *FormSetGuid, Action &&Use) {
  SETUP_FORMSET_HANDLE_PROTOCOL *Handles = FormSets();
  if (Handles == nullptr) {
    return;
  }
  auto Seeds = Qz::PoolPtr<Seeder>(static_cast<Seeder *>(AllocateZeroPool(sizeof(Seeder))));
  if (!Seeds) {
    return;
  }
  for (const EFI_GUID *Guid : SetupFormSets) {
    if (FormSetGuid == nullptr || CompareGuid(FormSetGuid, Guid)) {
      if (EFI_HII_HANDLE Handle = Handles->GetFormSetHiiHandle(Guid)) {
        Seeds->Collect(Handle);
      }
    }
  }
  Use(*Seeds);
  Seeds->Visit([](VarStore &Store) { Store.Bytes = {}; });
}

} // namespace

VOID SeedSettingVariables(IN CONST EFI_GUID *FormSetGuid, IN SeedMode Mode) {
  WithSeeder(FormSetGuid, [&](Seeder &Seeds) { Seeds.Write(Mode); });
}

VOID ForEachSettingVariable(VOID (*Visit)(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name)) {
  WithSeeder(nullptr, [&](Seeder &Seeds) { Seeds.Visit([&](VarStore &Store) { Visit(&Store.Guid, Store.Name); }); });
}
