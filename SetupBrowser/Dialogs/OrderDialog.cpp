// The order dialog: a column of buttons that the caller shows again and again while it does its own work in
// between; each call draws once, takes whatever input is waiting and says whether the user decided.
#include "Dialogs.h"

#include "../Include/BrowserInput.h"
#include "../Include/BrowserPointer.h"

namespace {

constexpr UINT32 QuietPasses = 3; ///< passes without pointer activity after which the waiting input is taken

/// The order list: the vertical buttons without a height limit.
UiImage *RenderOrderLists(DialogOption **Options, UINT16 Selected, UINT32 **HitTable) {
  return RenderOptionList(Options, TRUE, Selected, MAX_UINT32, HitTable);
}

} // namespace

/// The order dialog's screen; the options' place goes to *OptionsAt.
EFI_STATUS ComposeOrderDialog(UiImage *Work, CHAR16 *Title, DialogPicture *Picture, DialogLine **Lines,
                              DialogOption **Options, DialogLine **LinesAfter, UINT16 Selected, UINT32 **HitTable,
                              ScreenRect *OptionsAt) {
  if (!CopyDialogBackground(Work)) {
    return EFI_NOT_READY;
  }
  ColourPair Colours = DialogTextColours();
  OwnedImage TitleImage(CreateTitleImage(Title));
  OwnedImage PictureImage(CreatePictureImage(Picture));
  OwnedImage LinesImage(RenderDialogLines(Lines, &Colours.Foreground, &Colours.Background));
  OwnedImage AfterImage(RenderDialogLines(LinesAfter, &Colours.Foreground, &Colours.Background));
  OwnedImage OptionsImage(RenderOrderLists(Options, Selected, HitTable));
  bool       Stacks = PictureStacks(Picture);
  DrawAt(Work, TitleImage.Get(), TitleAt.X, TitleAt.Y);
  ContentStack Stack(INT64{Stacks ? PictureImage.Height() : 0} + LinesImage.Height() + OptionsImage.Height() +
                     AfterImage.Height());
  INT32        X = TextColumnFor(Picture);
  if (Stacks && Picture->Placement == DialogPictureAbove) {
    DrawAt(Work, PictureImage.Get(), ContentLeft, Stack.Place(PictureImage.Height()));
  }
  DrawAt(Work, LinesImage.Get(), X, Stack.Place(LinesImage.Height()));
  *OptionsAt = {X, Stack.Place(OptionsImage.Height()), OptionsImage.Width(), OptionsImage.Height()};
  DrawAt(Work, OptionsImage.Get(), OptionsAt->X, OptionsAt->Y);
  DrawAt(Work, AfterImage.Get(), X, Stack.Place(AfterImage.Height()));
  if (Stacks && Picture->Placement == DialogPictureBelow) {
    DrawAt(Work, PictureImage.Get(), ContentLeft, Stack.Place(PictureImage.Height()));
  } else if (!Stacks && PictureImage) {
    INT32 PictureX = Picture->Placement == DialogPictureRight ? PictureSideX : ContentLeft;
    DrawAt(Work, PictureImage.Get(), PictureX, SidePictureTop(PictureImage.Height(), 0));
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShowOrderDialog(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                  IN DialogOption **Options, IN DialogLine **LinesAfter, IN OUT UINT16 *Selected,
                                  OUT UINT64 *Value, IN BOOLEAN DrawCursor) {
  if (Options == nullptr || Selected == nullptr) {
    if (Value != nullptr) {
      *Value = DIALOG_VALUE_NONE;
    }
    return EFI_ABORTED;
  }
  // First: the browser's first start decides between graphics and the text console.
  DialogScope Scope(DialogStep::StartBrowser | DialogStep::PointerSession);
  UINT16      Count = CountOptions(Options);
  if (*Selected >= Count) {
    *Selected = 0; // a position the list does not have counts as its first entry
  }
  if (gBrowserTextMode) {
    // One list of lines: the lines, a blank one, the lines after.
    UINT16     Before = CountEntries(reinterpret_cast<VOID *const *>(Lines));
    UINT16     After  = CountEntries(reinterpret_cast<VOID *const *>(LinesAfter));
    auto       All    = Qz::PoolArray<DialogLine *>::Zeroed(Before + After + 2U);
    DialogLine Blank{0, 0, u" "_s};
    if (!All) {
      return EFI_OUT_OF_RESOURCES;
    }
    for (UINT16 Index = 0; Index < Before; Index++) {
      All[Index] = Lines[Index];
    }
    All[Before] = &Blank;
    for (UINT16 Index = 0; Index < After; Index++) {
      All[Before + 1 + Index] = LinesAfter[Index];
    }
    return gDialogInterface.ShowMessageBoxTimeout(Title, Picture, All.Data(), Options, TRUE, *Selected, Value, FALSE,
                                                  0);
  }

  UiImage        Work{};
  UINT32        *Hits = nullptr;
  ScreenRect     OptionsAt{};
  Qz::ScopeGuard Free([&] {
    FreeImage(&Work);
    if (Hits != nullptr) {
      FreePool(Hits);
    }
  });
  if (EFI_ERROR(ComposeOrderDialog(&Work, Title, Picture, Lines, Options, LinesAfter, *Selected, &Hits, &OptionsAt))) {
    return EFI_NOT_STARTED;
  }
  PresentWork(&Work, DrawCursor && gPointerState.RepaintCursor);

  // Everything that is waiting, until a pass finds no key and the pointer has been still for a few passes.
  UINT32 Quiet = 0;
  for (;;) {
    InputReport Input{};
    PollInput(&Work, nullptr, &Input);
    Quiet = Input.HasPointer ? 0 : Quiet + 1;
    if (!Input.HasKey && Quiet >= QuietPasses) {
      return EFI_NOT_STARTED;
    }
    if (Input.HasPointer) {
      const PointerEvent &Pointer = Input.Pointer;
      INT64               X = static_cast<INT64>(Pointer.X), Y = static_cast<INT64>(Pointer.Y);
      if (X >= OptionsAt.X && X < OptionsAt.X + INT64{OptionsAt.Width} && Y >= OptionsAt.Y &&
          Y < OptionsAt.Y + INT64{OptionsAt.Height}) {
        UINT16 Under = OptionAt(Hits, Count, static_cast<UINT32>(Y - OptionsAt.Y));
        if (Under < Count) {
          *Selected = Under;
          if (Pointer.LeftClick) {
            if (Value != nullptr) {
              *Value = Options[Under]->Value;
            }
            return EFI_SUCCESS;
          }
        }
      }
    }
    if (!Input.HasKey) {
      continue;
    }
    const EFI_INPUT_KEY &Key = Input.Key;
    if (Key.ScanCode == SCAN_UP && *Selected > 0) {
      *Selected = static_cast<UINT16>(MIN(*Selected, Count) - 1);
    } else if (Key.ScanCode == SCAN_DOWN && *Selected + 1 < Count) {
      (*Selected)++;
    } else if (Key.ScanCode == SCAN_NULL && Key.UnicodeChar == EnterChar && *Selected < Count) {
      if (Value != nullptr) {
        *Value = Options[*Selected]->Value;
      }
      return EFI_SUCCESS;
    } else if (Key.ScanCode == EscScanCode) {
      if (Value != nullptr) {
        *Value = DIALOG_VALUE_NONE;
      }
      return EFI_ABORTED;
    }
  }
}
