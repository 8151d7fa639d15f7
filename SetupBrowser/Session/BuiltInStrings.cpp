// The browser's own string packages, one per language of the platform: string 1 is the language's name, string 2
// the word on the dialogs' Esc button. They are built in pool at the driver's start and registered as one package
// list under the browser's GUID, where the dialogs find them again.
#include "Session.h"

#include <Cpp/Pool.h>

extern "C" {
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/HiiDatabase.h>
}

namespace {

struct LanguageStrings {
  const CHAR8    *Language;
  const char16_t *Name;
  const char16_t *Esc;
};

constexpr LanguageStrings Languages[] = {
    {"en-US", u"English", u"Esc"},
    {"da-DA", u"Dansk", u"Esc"},
    {"de-DE", u"Deutsch", u"Esc"},
    {"es-ES", u"Espa\u00F1ol", u"Esc"},
    {"fi-FI", u"Suomi", u"Esc"},
    {"fr-FR", u"Fran\u00E7ais", u"\u00C9chap"},
    {"it-IT", u"Italiano", u"Esc"},
    {"ja-JA", u"\u65E5\u672C\u8A9E", u"Esc"},
    {"nl-BE", u"Nederlands", u"Esc"},
    {"no-NO", u"Norsk", u"Esc"},
    {"pt-PT", u"Portugu\u00EAs", u"Esc"},
    {"sv-SV", u"Svenska", u"Esc"},
    {"zh-CN", u"\u7B80\u4F53\u4E2D\u6587", u"Esc"},
    {"zh-TW", u"\u7E41\u9AD4\u4E2D\u6587", u"Esc"},
};

/// Appends Size bytes to the package list being built; Out NULL only counts.
struct Writer {
  UINT8 *Out;
  UINTN  Used;
  VOID   Put(const VOID *Bytes, UINTN Size) {
      if (Out != nullptr) {
        CopyMem(Out + Used, Bytes, Size);
    }
      Used += Size;
  }
  VOID PutByte(UINT8 Byte) { Put(&Byte, 1); }
  VOID PutString(const char16_t *Text) {
    PutByte(EFI_HII_SIBT_STRING_UCS2);
    Put(Text, (StrLen(reinterpret_cast<const CHAR16 *>(Text)) + 1) * sizeof(CHAR16));
  }
};

VOID WriteStringPackage(Writer &Out, const LanguageStrings &Strings) {
  UINTN                      LanguageSize = AsciiStrLen(Strings.Language) + 1;
  UINTN                      HeaderSize   = sizeof(EFI_HII_STRING_PACKAGE_HDR) - sizeof(CHAR8) + LanguageSize;
  UINTN                      Start        = Out.Used;
  EFI_HII_STRING_PACKAGE_HDR Header{};
  Header.Header.Type      = EFI_HII_PACKAGE_STRINGS;
  Header.HdrSize          = static_cast<UINT32>(HeaderSize);
  Header.StringInfoOffset = static_cast<UINT32>(HeaderSize);
  Header.LanguageName     = 1;
  Out.Put(&Header, sizeof(Header) - sizeof(CHAR8));
  Out.Put(Strings.Language, LanguageSize);
  Out.PutString(Strings.Name);
  Out.PutString(Strings.Esc);
  Out.PutByte(EFI_HII_SIBT_END);
  if (Out.Out != nullptr) {
    // The length covers the package's header, its blocks and the end block; it is known only now.
    auto *Written   = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(Out.Out + Start);
    Written->Length = static_cast<UINT32>(Out.Used - Start);
  }
}

VOID WritePackageList(Writer &Out) {
  EFI_HII_PACKAGE_LIST_HEADER List{};
  List.PackageListGuid = gVelloquinPackageListGuid;
  Out.Put(&List, sizeof(List));
  for (const LanguageStrings &Strings : Languages) {
    WriteStringPackage(Out, Strings);
  }
  EFI_HII_PACKAGE_HEADER End{};
  End.Length = sizeof(End);
  End.Type   = EFI_HII_PACKAGE_END;
  Out.Put(&End, sizeof(End));
  if (Out.Out != nullptr) {
    reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Out.Out)->PackageLength = static_cast<UINT32>(Out.Used);
  }
}

} // namespace

EFI_STATUS RegisterBuiltInStrings() {
  if (gHiiDatabase == nullptr) {
    return EFI_NOT_READY;
  }
  Writer Count{nullptr, 0};
  WritePackageList(Count);
  auto Bytes = Qz::PoolArray<UINT8>::Zeroed(Count.Used);
  if (!Bytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  Writer Out{Bytes.Data(), 0};
  WritePackageList(Out);
  // The database copies the list; the handle is found again by the GUID.
  EFI_HII_HANDLE Handle = nullptr;
  return gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Bytes.Data()),
                                      nullptr, &Handle);
}
