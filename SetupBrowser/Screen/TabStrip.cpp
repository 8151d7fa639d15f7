// The tab strip: one tab per tab form set, its title in three colourings, placed in one row above the client area.
#include "Screen.h"

namespace {

constexpr UINT32 TabPadding      = 40;
constexpr UINT32 SeparatorRows   = 36;
constexpr UINT32 SeparatorColour = 0xFF767676;
constexpr UINT32 White           = 0xFFFFFFFF;

/// The text-mode columns of the first five tab titles; later tabs are not shown.
constexpr UINT32 TextTabColumns[] = {2, 21, 40, 59, 81};

/// Out = the tab's ground with the title rendered in Colours blended onto it.
EFI_STATUS BuildTabImage(UiImage *Out, TextLabel *Title, const ColourPair &Colours) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground = PixelOf(Colours.Foreground);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background = PixelOf(Colours.Background);
  EFI_STATUS                    Status     = RenderText(Title, &Foreground, &Background, nullptr, 0, LabelTextScale);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Width = Title->Image.Width + TabPadding;
  Status       = AllocateImage(Out, TabHeight, Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // White, a grey separator two columns from the right end, and a clear last column.
  FillImageRect(Out, 0, 0, TabHeight, Width - 1, White);
  FillImageRect(Out, 0, Width - 2, SeparatorRows, 1, SeparatorColour);
  return AlphaBlitImage(Out, &Title->Image, 0, 0);
}

VOID FreeTabWidgets(BrowserScreen *Screen) {
  for (UINT16 Index = 0; Index < Screen->TabCount; Index++) {
    TabWidget &Tab = Screen->TabWidgets[Index];
    for (UiImage *Image : {&Tab.Normal, &Tab.Current, &Tab.Hover, &Tab.Spare, &Tab.Pick}) {
      FreeImage(Image);
    }
  }
}

} // namespace

EFI_STATUS BuildTabWidgets(BrowserScreen *Screen) {
  ScreenSetup &Setup = Screen->Setup;
  if (Setup.Tabs == nullptr) {
    Setup.TabCount = 0;
  }
  if (Screen->TabWidgets == nullptr || Screen->TabCount != Setup.TabCount) {
    FreeTabWidgets(Screen);
    if (Screen->TabWidgets != nullptr) {
      FreePool(Screen->TabWidgets);
    }
    Screen->TabCount = 0;
    Screen->TabWidgets =
        Setup.TabCount != 0 ? static_cast<TabWidget *>(AllocateZeroPool(Setup.TabCount * sizeof(TabWidget))) : nullptr;
    if (Setup.TabCount != 0 && Screen->TabWidgets == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Screen->TabCount = Setup.TabCount;
  }
  if (gBrowserTextMode) {
    for (UINT16 Index = 0; Index < Screen->TabCount; Index++) {
      Screen->TabWidgets[Index].FormSet = Setup.Tabs[Index].FormSet;
    }
    return EFI_SUCCESS;
  }

  UINT32 X = TabPanelRect.X + TabLeft;
  UINT32 Y = TabPanelRect.Y + TabPanelRect.Height - TabHeight;
  for (UINT16 Index = 0; Index < Screen->TabCount; Index++) {
    TabWidget &Tab = Screen->TabWidgets[Index];
    Tab.FormSet    = Setup.Tabs[Index].FormSet;
    TextLabel Title{};
    SetLabelText(&Title, Setup.Tabs[Index].Title != nullptr ? Setup.Tabs[Index].Title : u""_s);
    EFI_STATUS Status = BuildTabImage(&Tab.Normal, &Title, Screen->Tabs.Colours[TabNormal]);
    if (!EFI_ERROR(Status)) {
      Status = BuildTabImage(&Tab.Hover, &Title, Screen->Tabs.Colours[TabHover]);
    }
    if (!EFI_ERROR(Status)) {
      Status = BuildTabImage(&Tab.Current, &Title, Screen->Tabs.Colours[TabCurrent]);
    }
    FreeTextLabel(&Title);
    if (!EFI_ERROR(Status)) {
      FillImageRect(&Tab.Current, 0, 0, Tab.Current.Height, 1, White);
      FillImageRect(&Tab.Current, 0, Tab.Current.Width - 1, Tab.Current.Height, 1, White);
      Status = AllocateImage(&Tab.Pick, Tab.Normal.Height, Tab.Normal.Width);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Tab.PickId == 0) {
      Tab.PickId = AllocatePickId(&Tab);
    }
    FillImage(&Tab.Pick, (Tab.PickId << 8) | PickTabKind | PickClick | PickHover | PickTab);
    Tab.X = static_cast<INT32>(X);
    Tab.Y = static_cast<INT32>(Y);
    X += Tab.Normal.Width + TabSpacing;
  }
  return EFI_SUCCESS;
}

EFI_STATUS RenderTabStrip(const FormSetRecord *Current, const FormSetRecord *Hover) {
  BrowserScreen *Screen = gScreen;
  if (Screen == nullptr) {
    return EFI_NOT_READY;
  }
  if (gBrowserTextMode) {
    TextConsoleMirror &Mirror = Screen->Mirror;
    ClearMirrorRow(&Mirror, 0);
    for (UINT16 Index = 0; Index < Screen->TabCount && Index < Qz::CountOf(TextTabColumns); Index++) {
      UINT32 Column = TextTabColumns[Index];
      if (Column >= TextColumns) {
        break;
      }
      WriteMirrorText(&Mirror, 0, Column, Screen->Setup.Tabs[Index].Title);
      if (Screen->TabWidgets[Index].FormSet == Current) {
        WriteMirrorText(&Mirror, 0, Column - 1, u">"_s);
      }
    }
    return PresentTextMirror(&Mirror);
  }
  BltImage(&Screen->Screen, &Screen->Tabs.Background, TabPanelRect.Y, TabPanelRect.X);
  FillImageRect(&Screen->PickScreen, TabPanelRect.Y, TabPanelRect.X, TabPanelRect.Height, TabPanelRect.Width, 0);
  for (UINT16 Index = 0; Index < Screen->TabCount; Index++) {
    const TabWidget &Tab   = Screen->TabWidgets[Index];
    const UiImage   *Image = Tab.FormSet == Current                     ? &Tab.Current
                             : Tab.FormSet == Hover && Hover != nullptr ? &Tab.Hover
                                                                        : &Tab.Normal;
    AlphaBlitImage(&Screen->Screen, Image, static_cast<UINT32>(Tab.Y), static_cast<UINT32>(Tab.X));
    if (Tab.FormSet != Current) {
      BltImage(&Screen->PickScreen, &Tab.Pick, static_cast<UINT32>(Tab.Y), static_cast<UINT32>(Tab.X));
    }
  }
  return EFI_SUCCESS;
}
