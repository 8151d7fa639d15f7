// The system-information box: the information form of the main form set between two lists of lines, shown until
// the user leaves it.
#include "Dialogs.h"

#include "../Include/BrowserInput.h"
#include "../Include/BrowserPointer.h"
#include "../Include/FormSetModel.h"

extern "C" {
#include <Protocol/BrowserSession.h>
}

namespace {

constexpr UINT16 SystemInfoFormId = 2;

/// The laid-out information form, or NULL when the main form set or the form is missing.
FormRecord *SystemInfoForm() {
  for (UINT16 Set = 0; gFormSetModel.FormSets != nullptr && Set < gFormSetModel.FormSetCount; Set++) {
    FormSetRecord *FormSet = gFormSetModel.FormSets[Set];
    if (FormSet == nullptr || FormSet->Class != FormSetClass::Main || FormSet->SubClass != 0) {
      continue;
    }
    for (UINT16 Index = 0; FormSet->Forms != nullptr && Index < FormSet->FormCount; Index++) {
      FormRecord *Form = FormSet->Forms[Index];
      if (Form != nullptr && Form->FormId == SystemInfoFormId) {
        FormLayout(Form);
        return Form;
      }
    }
  }
  return nullptr;
}

/// The whole session, as the form needs it; it stays started.
VOID StartFullSession() {
  BROWSER_SESSION_PROTOCOL *Session = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gBrowserSessionProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Session))) &&
      Session != nullptr && Session->BrowserStart != nullptr) {
    Session->BrowserStart(TRUE);
  }
}

BOOLEAN LeavesBox(const EFI_INPUT_KEY &Key) {
  return Key.ScanCode == EscScanCode || (Key.ScanCode == SCAN_NULL && Key.UnicodeChar == EnterChar);
}

} // namespace

EFI_STATUS ComposeSystemInfoBox(UiImage *Work, CHAR16 *Title, DialogPicture *Picture, DialogLine **LinesBefore,
                                const UiImage *FormImage, DialogLine **LinesAfter) {
  if (!CopyDialogBackground(Work)) {
    return EFI_NOT_READY;
  }
  ColourPair Colours = DialogTextColours();
  OwnedImage TitleImage(CreateTitleImage(Title));
  OwnedImage PictureImage(CreatePictureImage(Picture));
  OwnedImage Before(RenderDialogLines(LinesBefore, &Colours.Foreground, &Colours.Background));
  OwnedImage After(RenderDialogLines(LinesAfter, &Colours.Foreground, &Colours.Background));
  // The box does not scroll: a form taller than the room the other parts leave shows its top rows only, so
  // that nothing of it reaches over the title or below the band.
  INT64  Others     = INT64{PictureImage.Height()} + Before.Height() + After.Height();
  UINT32 FormHeight = FormImage != nullptr ? FormImage->Height : 0;
  FormHeight        = static_cast<UINT32>(MIN(INT64{FormHeight}, MAX(INT64{ContentHeight} - Others, INT64{0})));
  DrawAt(Work, TitleImage.Get(), TitleAt.X, TitleAt.Y);
  ContentStack Stack(Others + FormHeight);
  DrawAt(Work, PictureImage.Get(), ContentLeft, Stack.Place(PictureImage.Height()));
  DrawAt(Work, Before.Get(), ContentLeft, Stack.Place(Before.Height()));
  INT32 FormTop = Stack.Place(FormHeight);
  if (FormImage != nullptr && FormHeight != 0 && FormTop >= 0) {
    AlphaBlitImageRows(Work, FormImage, 0, FormHeight, static_cast<UINT32>(FormTop), ContentLeft);
  }
  DrawAt(Work, After.Get(), ContentLeft, Stack.Place(After.Height()));
  return DrawEscButton(Work);
}

EFI_STATUS EFIAPI ShowSystemInfoBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **LinesBefore,
                                    IN VOID *Ignored, IN DialogLine **LinesAfter) {
  StartFullSession();
  DialogScope Scope(DialogStep::UiPcd | DialogStep::DrainKeys);
  FormRecord *Form = SystemInfoForm();
  if (gBrowserTextMode) {
    SavedMirror Saved;
    ClearDialogMirror();
    UINT32 Row = 0;
    if (Title != nullptr) {
      WriteTextLine(0, Title);
      Row = 2;
    }
    TextRowsPtr BeforeRows = BuildTextLines(LinesBefore);
    Row                    = WriteTextRows(BeforeRows.Get(), Row);
    for (UINT32 Index = 0; Form != nullptr && Form->Rows != nullptr && Index < Form->RowCount; Index++, Row++) {
      if (TextConsoleMirror *Mirror = DialogMirror(); Mirror != nullptr && Row < TextRows) {
        WriteMirrorText(Mirror, Row, 0, Form->Rows + UINTN{Index} * FormTextColumns, FormTextColumns);
      }
    }
    TextRowsPtr AfterRows = BuildTextLines(LinesAfter);
    WriteTextRows(AfterRows.Get(), Row);
    PresentTextMirror(DialogMirror());
    for (;;) {
      InputReport Input{};
      if (!EFI_ERROR(WaitForInput(nullptr, nullptr, &Input)) && Input.HasKey && LeavesBox(Input.Key)) {
        return EFI_SUCCESS;
      }
    }
  }
  UiImage        Work{};
  Qz::ScopeGuard FreeWork([&] { FreeImage(&Work); });
  const UiImage *FormImage = Form != nullptr && Form->FormImage.Pixels != nullptr ? &Form->FormImage : nullptr;
  if (EFI_ERROR(ComposeSystemInfoBox(&Work, Title, Picture, LinesBefore, FormImage, LinesAfter))) {
    return EFI_SUCCESS;
  }
  PresentWork(&Work, FALSE);
  Scope.StartPointer();
  for (;;) {
    InputReport Input{};
    if (EFI_ERROR(WaitForInput(&Work, nullptr, &Input))) {
      continue;
    }
    if (Input.HasKey && LeavesBox(Input.Key)) {
      return EFI_SUCCESS;
    }
    const PointerEvent &Pointer = Input.Pointer;
    if (Input.HasPointer && Pointer.LeftClick && Pointer.X >= UINT64(EscButtonRect.X) &&
        Pointer.X < UINT64(EscButtonRect.X) + EscButtonRect.Width && Pointer.Y >= UINT64(EscButtonRect.Y) &&
        Pointer.Y < UINT64(EscButtonRect.Y) + EscButtonRect.Height) {
      return EFI_SUCCESS;
    }
  }
}
