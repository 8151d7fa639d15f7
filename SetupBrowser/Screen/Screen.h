// The screen's own helpers, shared by its files.
#pragma once

#include "../Include/BrowserScreen.h"

#include <Cpp/Support.h>

/// Loads every skin picture but the background into the screen record.
EFI_STATUS LoadSkin(BrowserScreen *Screen);
/// Background = the background picture on white, Height x Width.
EFI_STATUS LoadBackground(UiImage *Background, UINT32 Height, UINT32 Width);
/// (Re)makes the tab widgets from the setup's tabs: their images, picks and places.
EFI_STATUS BuildTabWidgets(BrowserScreen *Screen);
/// The text-console form of the screen: console mode 0, no cursor, the mirror presented.
EFI_STATUS BuildTextScreen(BrowserScreen *Screen);
