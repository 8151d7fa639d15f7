// Word wrapping of a label into lines narrower than a width: paragraphs at line feeds, lines at spaces, and
// continuation lines indented.
#include "../Include/TextLabel.h"

#include <Cpp/Pool.h>

namespace {

struct Colours {
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Foreground;
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Background;
};

/// Renders Length characters of Text at body size into Out (which it replaces).
EFI_STATUS RenderLine(UiImage *Out, const CHAR16 *Text, UINTN Length, const Colours &Colour) {
  Qz::PoolString Line(static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16))));
  if (!Line) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Line.Get(), Text, Length * sizeof(CHAR16));
  TextLabel Label{};
  Label.Text        = Line.Get();
  EFI_STATUS Status = RenderText(&Label, Colour.Foreground, Colour.Background, nullptr, 0, BodyTextScale);
  Label.Text        = nullptr;
  FreeImage(Out);
  if (!EFI_ERROR(Status)) {
    *Out        = Label.Image;
    Label.Image = {};
  }
  FreeTextLabel(&Label);
  return Status;
}

/// A new image of Height x Width filled with the background, with Top at (0, 0) and Bottom under it at column
/// BottomColumn; both are copied (never blended), so transparent text stays transparent. Pixels beyond Width are
/// clipped.
EFI_STATUS Stack(UiImage *Out, UiImage *Top, UiImage *Bottom, UINT32 Width, UINT32 BottomColumn,
                 const Colours &Colour) {
  UiImage Stacked{};
  if (EFI_ERROR(AllocateImage(&Stacked, Top->Height + Bottom->Height, Width))) {
    return EFI_OUT_OF_RESOURCES;
  }
  FillImage(&Stacked, PixelValue(*Colour.Background));
  BltImage(&Stacked, Top, 0, 0);
  BltImage(&Stacked, Bottom, Top->Height, BottomColumn);
  FreeImage(Out);
  *Out = Stacked;
  return EFI_SUCCESS;
}

/// Wraps one paragraph (no line feed) of Length characters.
EFI_STATUS WrapParagraph(UiImage *Out, const CHAR16 *Text, UINTN Length, UINT32 MaxWidth, UINT32 Indent,
                         const Colours &Colour) {
  UiImage    Line{};
  EFI_STATUS Status = RenderLine(&Line, Text, Length, Colour);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN End  = Length; // the line is Text[0 .. End)
  UINTN Rest = Length; // the text after the cut
  while (Line.Width >= MaxWidth) {
    // Back over a run of spaces at the cut, then to the space before the last word of the line.
    UINTN Cut = End;
    while (Cut > 0 && Text[Cut - 1] == L' ') {
      Cut--;
    }
    while (Cut > 0 && Text[Cut - 1] != L' ') {
      Cut--;
    }
    if (Cut == 0) {
      break; // a single word wider than the line stays whole and is clipped
    }
    Rest = Cut;
    End  = Cut - 1;
    while (End > 0 && Text[End - 1] == L' ') {
      End--;
    }
    Status = RenderLine(&Line, Text, End, Colour);
    if (EFI_ERROR(Status)) {
      FreeImage(&Line);
      return Status;
    }
  }
  if (Rest >= Length) {
    if (Line.Width > MaxWidth && MaxWidth != 0) {
      // A word wider than the line is clipped on the right.
      UiImage Clipped{};
      Status = AllocateImage(&Clipped, Line.Height, MaxWidth);
      if (!EFI_ERROR(Status)) {
        CopyImageRect(&Clipped, &Line, 0, 0);
        FreeImage(&Line);
        Line = Clipped;
      }
    }
    FreeImage(Out);
    *Out = Line;
    return Status;
  }
  UiImage Remainder{};
  Status = WrapParagraph(&Remainder, Text + Rest, Length - Rest, MaxWidth > Indent ? MaxWidth - Indent : 1, 0, Colour);
  if (!EFI_ERROR(Status)) {
    Status = Stack(Out, &Line, &Remainder, MaxWidth, Indent, Colour);
  }
  FreeImage(&Line);
  FreeImage(&Remainder);
  return Status;
}

EFI_STATUS WrapFrom(UiImage *Out, const CHAR16 *Text, UINT32 MaxWidth, UINT32 Indent, const Colours &Colour) {
  UINTN Length = 0;
  while (Text[Length] != 0 && Text[Length] != L'\n') {
    Length++;
  }
  UiImage    First{};
  EFI_STATUS Status = WrapParagraph(&First, Text, Length, MaxWidth, Indent, Colour);
  if (EFI_ERROR(Status) || Text[Length] == 0) {
    FreeImage(Out);
    *Out = First;
    return Status;
  }
  UiImage Following{};
  Status = WrapFrom(&Following, Text + Length + 1, MaxWidth, Indent, Colour);
  if (!EFI_ERROR(Status)) {
    Status = Stack(Out, &First, &Following, MIN(MAX(First.Width, Following.Width), MaxWidth), 0, Colour);
  }
  FreeImage(&First);
  FreeImage(&Following);
  return Status;
}

} // namespace

EFI_STATUS WrapText(TextLabel *Label, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Foreground,
                    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Background, UINT32 MaxWidth, UINT32 Indent) {
  if (Label == nullptr || Foreground == nullptr || Background == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Label->Bitmap != nullptr) {
    FreePool(Label->Bitmap);
    Label->Bitmap = nullptr;
  }
  Label->BitmapHeight = 0;
  Label->BitmapWidth  = 0;
  FreeImage(&Label->Image);
  Qz::PoolString Work = Qz::PoolString::CopyOf(Label->Text != nullptr ? Label->Text : u""_s);
  if (!Work) {
    return EFI_OUT_OF_RESOURCES;
  }
  return WrapFrom(&Label->Image, Work.Get(), MaxWidth, Indent, {Foreground, Background});
}
