// Stands in for the platform's texts of the setup browser's own boxes: a package list with the 16 strings in
// English and German, and the record that names them.
//
// Scenario opt/qz/browser-strings: "absent" leaves the record out (the browser then shows its placeholders).
#include "../Include/Scenario.h"

extern "C" {
#include <Library/HiiLib.h>
#include <Protocol/BrowserStrings.h>
}

namespace {

constexpr EFI_GUID PackageListGuid = {0x5B8E2D47, 0x19C6, 0x4F3A, {0x9D, 0x71, 0x0E, 0x4C, 0x8B, 0x25, 0xA6, 0x93}};

/// The strings in id order (ids from 2; id 1 is the language's name).
struct Language {
  const CHAR8    *Code;
  const char16_t *Texts[17];
};

enum StringId : EFI_STRING_ID {
  LanguageName = 1,
  Save,
  Discard,
  Cancel,
  SaveTitle,
  ExitTitle,
  HelpButton,
  NumberHelp,
  OrderBrowsing,
  OrderText,
  OrderBrowsingAlt,
  OrderMoving,
  OrderMovingAlt,
  HelpClose,
  GeneralHelp,
  DateTimeHelp1,
  DateTimeHelp2,
  Count,
};

constexpr Language Languages[] = {
    {"en-US",
     {u"English", u"Save Changes and Exit", u"Discard Changes and Exit", u"Cancel", u"Save changes before leaving?",
      u"Exit Setup", u"Help", u"Up/Down: change the value. Enter: accept. Esc: cancel.",
      u"Up/Down: choose an entry. Enter: move it.", u"+/-: move the entry. Enter: done. Esc: cancel.",
      u"Choose the entry to move.", u"Up/Down: move the entry. Enter: put it down.", u"Move the entry into place.",
      u"Close",
      u"Up and Down choose an item, Enter changes it.\nLeft and Right, or Tab, change the page.\nF10 saves and "
      u"leaves setup; Esc goes back or leaves.",
      u"Left/Right: choose a field. Up/Down: change it.", u"Enter: accept. Esc: cancel."}},
    {"de-DE",
     {u"Deutsch", u"\u00C4nderungen speichern und beenden", u"\u00C4nderungen verwerfen und beenden", u"Abbrechen",
      u"\u00C4nderungen vor dem Beenden speichern?", u"Setup beenden", u"Hilfe",
      u"Auf/Ab: Wert \u00E4ndern. Eingabe: \u00FCbernehmen. Esc: abbrechen.",
      u"Auf/Ab: Eintrag w\u00E4hlen. Eingabe: verschieben.", u"+/-: Eintrag verschieben. Eingabe: fertig.",
      u"Den zu verschiebenden Eintrag w\u00E4hlen.", u"Auf/Ab: Eintrag verschieben. Eingabe: ablegen.",
      u"Den Eintrag an seinen Platz schieben.", u"Schlie\u00DFen",
      u"Auf und Ab w\u00E4hlen einen Punkt, Eingabe \u00E4ndert ihn.\nLinks und Rechts oder Tab wechseln die "
      u"Seite.\nF10 speichert und beendet; Esc geht zur\u00FCck oder beendet.",
      u"Links/Rechts: Feld w\u00E4hlen. Auf/Ab: \u00E4ndern.", u"Eingabe: \u00FCbernehmen. Esc: abbrechen."}},
};

struct Writer {
  UINT8 *Out;
  UINTN  Used;
  VOID   Put(const VOID *Bytes, UINTN Size) {
      if (Out != nullptr) {
        CopyMem(Out + Used, Bytes, Size);
    }
      Used += Size;
  }
};

/// One string package: its header, one UCS-2 block per string, the end block.
VOID WritePackage(Writer &Out, const Language &Strings) {
  UINTN                      CodeSize   = AsciiStrLen(Strings.Code) + 1;
  UINTN                      HeaderSize = sizeof(EFI_HII_STRING_PACKAGE_HDR) - sizeof(CHAR8) + CodeSize;
  UINTN                      Start      = Out.Used;
  EFI_HII_STRING_PACKAGE_HDR Header{};
  Header.Header.Type      = EFI_HII_PACKAGE_STRINGS;
  Header.HdrSize          = static_cast<UINT32>(HeaderSize);
  Header.StringInfoOffset = static_cast<UINT32>(HeaderSize);
  Header.LanguageName     = LanguageName;
  Out.Put(&Header, sizeof(Header) - sizeof(CHAR8));
  Out.Put(Strings.Code, CodeSize);
  for (const char16_t *Text : Strings.Texts) {
    UINT8 Block = EFI_HII_SIBT_STRING_UCS2;
    Out.Put(&Block, 1);
    Out.Put(Text, (StrLen(reinterpret_cast<const CHAR16 *>(Text)) + 1) * sizeof(CHAR16));
  }
  UINT8 End = EFI_HII_SIBT_END;
  Out.Put(&End, 1);
  if (Out.Out != nullptr) {
    reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(Out.Out + Start)->Length = static_cast<UINT32>(Out.Used - Start);
  }
}

VOID WritePackages(Writer &Out) {
  UINT32 Total = 0;
  Out.Put(&Total, sizeof(Total)); // HiiAddPackages takes each package behind its length
  for (const Language &Strings : Languages) {
    WritePackage(Out, Strings);
  }
  if (Out.Out != nullptr) {
    Total = static_cast<UINT32>(Out.Used);
    CopyMem(Out.Out, &Total, sizeof(Total));
  }
}

BROWSER_STRINGS_PROTOCOL mStrings = {};

} // namespace

extern "C" EFI_STATUS EFIAPI BrowserStringsEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *) {
  if (Scenario::Is("browser-strings", "absent")) {
    DEBUG((DEBUG_INFO, "BrowserStrings stand-in: not installed\n"));
    return EFI_SUCCESS;
  }
  Writer Count{nullptr, 0};
  WritePackages(Count);
  auto Bytes = Qz::PoolPtr<UINT8>::Zeroed(Count.Used);
  if (!Bytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  Writer Out{Bytes.Get(), 0};
  WritePackages(Out);
  // The packages are one block behind one length: the database reads them as consecutive packages.
  mStrings.PackageList = HiiAddPackages(&PackageListGuid, ImageHandle, Bytes.Get(), nullptr);
  if (mStrings.PackageList == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  mStrings.SaveOption           = Save;
  mStrings.DiscardOption        = Discard;
  mStrings.CancelOption         = Cancel;
  mStrings.SaveTitle            = SaveTitle;
  mStrings.ExitTitle            = ExitTitle;
  mStrings.HelpButton           = HelpButton;
  mStrings.NumberEditorHelp     = NumberHelp;
  mStrings.OrderBrowsingHelp    = OrderBrowsing;
  mStrings.OrderTextHelp        = OrderText;
  mStrings.OrderBrowsingHelpAlt = OrderBrowsingAlt;
  mStrings.OrderMovingHelp      = OrderMoving;
  mStrings.OrderMovingHelpAlt   = OrderMovingAlt;
  mStrings.HelpClose            = HelpClose;
  mStrings.GeneralHelp          = GeneralHelp;
  mStrings.DateTimeHelp1        = DateTimeHelp1;
  mStrings.DateTimeHelp2        = DateTimeHelp2;
  EFI_HANDLE Handle             = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gBrowserStringsProtocolGuid, &mStrings, nullptr);
}
