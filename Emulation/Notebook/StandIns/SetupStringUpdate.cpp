// Stands in for the platform's setter of setup strings: a logical line index names its string through the setup
// driver's token service, and the text goes into that string in English and in every other language whose package
// holds the string. A language that lacks the string shows the English text (setup's readers fall back to it), so
// writing it there would only add a copy; finding out each time would walk the database's strings once per
// language and line, which costs more than the writes. So the languages of a package list are read once, from one
// export of that list: the only other writer of these strings, the setup driver, adds strings to languages only for
// the follow-on lines of long texts, which are never handed to this setter.
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Pool.h>
#include <Cpp/Support.h>

extern "C" {
#include <Library/HiiLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/SetupFormSetHandle.h>
#include <Protocol/SetupStringUpdate.h>
}

EFI_STATUS ArmSmbiosRecords();

namespace {

constexpr CHAR8 FallbackLanguage[] = "en-US";
/// Ids of setup strings stay far below this; a string above it counts as held, so it is always written.
constexpr UINTN KnownIds = 2048;

/// One string package of a list: its language, and which ids below KnownIds it holds. When a block this reader does
/// not know (or a cut one) stopped the reading at KnownUpTo, the ids from there on count as held.
struct LanguageStrings {
  CHAR8         Language[32];
  UINT8         Held[KnownIds / 8];
  EFI_STRING_ID KnownUpTo;
  BOOLEAN       Complete;

  BOOLEAN Holds(EFI_STRING_ID Id) const {
    if (Id >= KnownIds || (!Complete && Id >= KnownUpTo)) {
      return TRUE;
    }
    return (Held[Id / 8] & (1U << (Id % 8))) != 0;
  }
  void Mark(UINTN First, UINTN Count) {
    for (UINTN Id = First; Id < First + Count && Id < KnownIds; Id++) {
      Held[Id / 8] |= static_cast<UINT8>(1U << (Id % 8));
    }
  }
};

/// Bytes of a NUL-terminated text of Unit-byte characters at Offset, the terminator included; 0 when it runs out.
UINTN TextSize(const UINT8 *Bytes, UINTN Size, UINTN Offset, UINTN Unit) {
  for (UINTN At = Offset; At + Unit <= Size; At += Unit) {
    if (Bytes[At] == 0 && (Unit == 1 || Bytes[At + 1] == 0)) {
      return At + Unit - Offset;
    }
  }
  return 0;
}

/// Reads the string blocks of one package (Bytes, Size: the package, header included).
void ReadStringBlocks(const UINT8 *Bytes, UINTN Size, UINTN BlocksAt, LanguageStrings &Out) {
  UINTN Id  = 1;
  UINTN At  = BlocksAt;
  auto  U8  = [&](UINTN Offset) -> UINTN { return Offset < Size ? Bytes[Offset] : 0; };
  auto  U16 = [&](UINTN Offset) -> UINTN { return U8(Offset) | (U8(Offset + 1) << 8); };
  auto  U32 = [&](UINTN Offset) -> UINTN { return U16(Offset) | (U16(Offset + 2) << 16); };
  // Texts: Count strings of Unit-byte characters from Offset; the position after them, or 0 when they run out.
  auto Texts = [&](UINTN Offset, UINTN Count, UINTN Unit) -> UINTN {
    for (UINTN Index = 0; Index < Count; Index++) {
      UINTN Text = TextSize(Bytes, Size, Offset, Unit);
      if (Text == 0) {
        return 0;
      }
      Offset += Text;
    }
    return Offset;
  };
  while (At < Size) {
    UINTN Next = 0, Strings = 0;
    switch (Bytes[At]) {
      case EFI_HII_SIBT_END:
        Out.Complete = TRUE;
        return;
      case EFI_HII_SIBT_STRING_SCSU:
        Strings = 1;
        Next    = Texts(At + 1, 1, 1);
        break;
      case EFI_HII_SIBT_STRING_SCSU_FONT:
        Strings = 1;
        Next    = Texts(At + 2, 1, 1);
        break;
      case EFI_HII_SIBT_STRINGS_SCSU:
        Strings = U16(At + 1);
        Next    = Texts(At + 3, Strings, 1);
        break;
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
        Strings = U16(At + 2);
        Next    = Texts(At + 4, Strings, 1);
        break;
      case EFI_HII_SIBT_STRING_UCS2:
        Strings = 1;
        Next    = Texts(At + 1, 1, 2);
        break;
      case EFI_HII_SIBT_STRING_UCS2_FONT:
        Strings = 1;
        Next    = Texts(At + 2, 1, 2);
        break;
      case EFI_HII_SIBT_STRINGS_UCS2:
        Strings = U16(At + 1);
        Next    = Texts(At + 3, Strings, 2);
        break;
      case EFI_HII_SIBT_STRINGS_UCS2_FONT:
        Strings = U16(At + 2);
        Next    = Texts(At + 4, Strings, 2);
        break;
      case EFI_HII_SIBT_DUPLICATE:
        Strings = 1;
        Next    = At + 3;
        break;
      case EFI_HII_SIBT_SKIP1:
        Id += U8(At + 1);
        Next = At + 2;
        break;
      case EFI_HII_SIBT_SKIP2:
        Id += U16(At + 1);
        Next = At + 3;
        break;
      case EFI_HII_SIBT_EXT1:
        Next = At + U8(At + 2);
        break;
      case EFI_HII_SIBT_EXT2:
        Next = At + U16(At + 2);
        break;
      case EFI_HII_SIBT_EXT4:
        Next = At + U32(At + 2);
        break;
      default:
        Next = 0;
        break;
    }
    if (Next <= At || Next > Size) {
      break; // an unknown or cut block: what follows is not known
    }
    Out.Mark(Id, Strings);
    Id += Strings;
    At = Next;
  }
  Out.KnownUpTo = static_cast<EFI_STRING_ID>(MIN(Id, UINTN{0xFFFF}));
}

/// The string packages of one package list, as they stood in the database when it was read. Plain data, so that
/// the module global needs no constructor.
struct PackageListStrings {
  EFI_HII_HANDLE   Handle;
  LanguageStrings *Languages;
  UINTN            Count;

  void Read(EFI_HII_HANDLE List) {
    Handle = List;
    Count  = 0;
    if (Languages != nullptr) {
      FreePool(Languages);
      Languages = nullptr;
    }
    UINTN Size = 0;
    if (gHiiDatabase->ExportPackageLists(gHiiDatabase, List, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      return;
    }
    Qz::PoolPtr<UINT8> Export(static_cast<UINT8 *>(AllocatePool(Size)));
    if (!Export || EFI_ERROR(gHiiDatabase->ExportPackageLists(
                       gHiiDatabase, List, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Export.Get())))) {
      return;
    }
    const UINT8 *Bytes = Export.Get();
    UINTN        End =
        MIN(Size, static_cast<UINTN>(reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Export.Get())->PackageLength));
    UINTN Total = 0;
    for (UINTN At = sizeof(EFI_HII_PACKAGE_LIST_HEADER); At + sizeof(EFI_HII_PACKAGE_HEADER) <= End;) {
      EFI_HII_PACKAGE_HEADER Header;
      CopyMem(&Header, Bytes + At, sizeof(Header));
      if (Header.Length < sizeof(Header) || Header.Length > End - At || Header.Type == EFI_HII_PACKAGE_END) {
        break;
      }
      Total += Header.Type == EFI_HII_PACKAGE_STRINGS ? 1 : 0;
      At += Header.Length;
    }
    Languages = Qz::PoolPtr<LanguageStrings>::Zeroed(Total * sizeof(LanguageStrings)).Release();
    if (Languages == nullptr) {
      return;
    }
    for (UINTN At = sizeof(EFI_HII_PACKAGE_LIST_HEADER); At + sizeof(EFI_HII_PACKAGE_HEADER) <= End && Count < Total;) {
      EFI_HII_PACKAGE_HEADER Header;
      CopyMem(&Header, Bytes + At, sizeof(Header));
      if (Header.Length < sizeof(Header) || Header.Length > End - At || Header.Type == EFI_HII_PACKAGE_END) {
        break;
      }
      if (Header.Type == EFI_HII_PACKAGE_STRINGS) {
        ReadPackage(Bytes + At, Header.Length);
      }
      At += Header.Length;
    }
  }

  void ReadPackage(const UINT8 *Bytes, UINTN Size) {
    constexpr UINTN LanguageAt = OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language);
    UINT32          HdrSize = 0, BlocksAt = 0;
    if (Size < LanguageAt) {
      return;
    }
    CopyMem(&HdrSize, Bytes + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, HdrSize), sizeof(HdrSize));
    CopyMem(&BlocksAt, Bytes + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset), sizeof(BlocksAt));
    UINTN            LanguageSize = TextSize(Bytes, MIN(Size, static_cast<UINTN>(HdrSize)), LanguageAt, 1);
    LanguageStrings &Out          = Languages[Count];
    if (LanguageSize == 0 || LanguageSize > sizeof(Out.Language) || BlocksAt < HdrSize || BlocksAt > Size) {
      return; // a package whose language cannot be read is never skipped: it is not listed
    }
    CopyMem(Out.Language, Bytes + LanguageAt, LanguageSize);
    ReadStringBlocks(Bytes, Size, BlocksAt, Out);
    Count++;
  }

  /// FALSE only when Language is known to lack the string.
  BOOLEAN Holds(const CHAR8 *Language, EFI_STRING_ID Id) const {
    for (UINTN Index = 0; Index < Count; Index++) {
      const LanguageStrings &Strings = Languages[Index];
      if (AsciiStrCmp(Strings.Language, Language) == 0) {
        return Strings.Holds(Id);
      }
    }
    return TRUE;
  }
};

PackageListStrings mRead = {};

/// Writes Text into the string in English and in every other language of the list that holds it.
EFI_STATUS WriteString(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, CHAR16 *Text) {
  if (mRead.Handle != Handle) {
    mRead.Read(Handle);
  }
  Qz::PoolPtr<CHAR8> Supported(HiiGetSupportedLanguages(Handle));
  if (!Supported) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = gHiiString->SetString(gHiiString, Handle, Id, FallbackLanguage, Text, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR8 Language[32];
  for (const CHAR8 *Next = Supported.Get(); *Next != '\0';) {
    UINTN Length = 0;
    while (Next[Length] != '\0' && Next[Length] != ';') {
      Length++;
    }
    if (Length < sizeof(Language)) {
      CopyMem(Language, Next, Length);
      Language[Length] = '\0';
      if (AsciiStrCmp(Language, FallbackLanguage) != 0 && mRead.Holds(Language, Id)) {
        gHiiString->SetString(gHiiString, Handle, Id, Language, Text, nullptr);
      }
    }
    Next += Length + (Next[Length] == ';' ? 1 : 0);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetString(IN UINT32 LogicalIndex, IN CHAR16 *Text) {
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SETUP_STRING_TOKEN_PROTOCOL *Tokens = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gSetupStringTokenProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Tokens));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HII_HANDLE Handle = nullptr;
  EFI_STRING_ID  Id     = 0;
  Status                = Tokens->GetSetupStringToken(LogicalIndex, &Handle, &Id);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return WriteString(Handle, Id, Text);
}

SETUP_STRING_UPDATE_PROTOCOL mUpdate = {SetString};

} // namespace

extern "C" EFI_STATUS EFIAPI SystemInfoEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&Handle, &gSetupStringUpdateProtocolGuid, &mUpdate, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return ArmSmbiosRecords();
}
