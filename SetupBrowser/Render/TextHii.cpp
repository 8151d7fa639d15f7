// Labels and strings that come from the HII database, refreshed only when their text really changed (after a
// language change, for example).
#include "../Include/TextLabel.h"

extern "C" {
#include <Library/HiiLib.h>
#include <Library/PlatformCommonLib.h>
}

EFI_STATUS UpdateHiiStringField(EFI_HII_HANDLE Handle, TextLabel *Label, StatementImages *Images) {
  if (Label == nullptr || Label->StringId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Text = HiiGetStringWithFallback(Handle, Label->StringId);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (Label->Text == nullptr) {
    Label->Text = Text;
    return EFI_SUCCESS;
  }
  if (StrCmp(Text, Label->Text) == 0) {
    FreePool(Text);
    return EFI_SUCCESS;
  }
  FreePool(Label->Text);
  Label->Text = Text;
  ResetTextLabel(Label);
  if (Images != nullptr) {
    for (UiImage *Image : {&Images->Normal, &Images->Selected, &Images->Highlighted, &Images->Grayed, &Images->Pick}) {
      FreeImage(Image);
    }
    if (Images->TextRow != nullptr) {
      FreePool(Images->TextRow);
      Images->TextRow = nullptr;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS RefreshHiiString(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, CHAR16 **String) {
  if (Handle == nullptr || Id == 0 || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Text = HiiGetString(Handle, Id, nullptr);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (*String != nullptr) {
    FreePool(*String);
  }
  *String = Text;
  return EFI_SUCCESS;
}
