// The help bubble's picture and place, apart from its key loop.
#pragma once

#include "Dialogs.h"

struct HelpBubble {
  UiImage Image{};      ///< body, shadow and (when anchored) pointer
  INT32   X        = 0; ///< where Image goes on the screen
  INT32   Y        = 0;
  BOOLEAN Anchored = FALSE; ///< it points at the anchor
  BOOLEAN Below    = FALSE; ///< the body lies below its pointer (row 7 of Image on)
  UiImage Button{};
  UiImage ButtonHover{};
  INT32   ButtonX = 0;
  INT32   ButtonY = 0;

  HelpBubble() = default;
  ~HelpBubble();
  HelpBubble(const HelpBubble &)            = delete;
  HelpBubble &operator=(const HelpBubble &) = delete;
};

/// Builds the bubble for a screen of ScreenWidth x ScreenHeight.
EFI_STATUS BuildHelpBubble(HelpBubble *Bubble, CHAR16 *Title, CHAR16 *Text, UINT32 AnchorX, UINT32 AnchorY,
                           UINT32 ScreenWidth, UINT32 ScreenHeight);
