// Text for the browser's pictures: the glyph index over the platform's glyph list, the rasteriser that turns a
// string into a 1-bit bitmap at the glyphs' design size, the anti-aliasing reduction to a coloured image, framing,
// word wrapping and the HII string refreshes of a label.
#pragma once

#include "UiImage.h"

extern "C" {
#include <Protocol/FontGlyph.h>
#include <Uefi/UefiInternalFormRepresentation.h>
}

/// One text object of a statement, a dialog or the screen. Bitmap and Image are caches of Text: RenderText
/// rasterises only when Bitmap is NULL and keeps the image buffer while its size stays the same.
struct TextLabel {
  UINT16  StringId; ///< the HII string of Text, 0 when the text is not an HII string
  CHAR16 *Text;     ///< pool string owned by the label
  UINT8  *Bitmap;   ///< BitmapHeight rows of (BitmapWidth + 7) / 8 bytes, the most significant bit leftmost
  UINT32  BitmapHeight;
  UINT32  BitmapWidth;
  UiImage Image;           ///< the coloured, reduced rendering
  UINT32  OwnerValue;      ///< the owner's; a reset keeps it
  VOID   *OwnerBuffers[2]; ///< the owner's pool buffers; a reset frees them
};
static_assert(sizeof(VOID *) != 8 || sizeof(TextLabel) == 72);

/// The body-text and large-label reductions of the glyphs' design size.
constexpr UINT8 BodyTextScale  = 4;
constexpr UINT8 LabelTextScale = 2;

/// The accent colour of the skin (opaque).
constexpr UINT32 AccentColour = 0xFF0096D6;

/// TRUE when the browser runs on the text console; the session decides it at its first start.
extern BOOLEAN gBrowserTextMode;

/// The metrics used when the platform offers no glyphs: every character is drawn as the missing-glyph box.
extern const FONT_GLYPH_HEADER gFallbackGlyphHeader;

/// Builds the glyph index once per boot from the platform's glyph list (nothing in text mode).
EFI_STATUS LoadFontTable();
/// Builds the glyph index from Font (NULL: no glyphs, fallback metrics), replacing any earlier index.
EFI_STATUS UseGlyphFont(const FONT_GLYPH_PROTOCOL *Font);
/// Frees the glyph index; the next LoadFontTable builds it again.
VOID ForgetGlyphFont();
/// The glyph of a character, or NULL; and the metrics in use.
const FONT_GLYPH_RECORD *FindGlyph(CHAR16 Char);
const FONT_GLYPH_HEADER *GlyphMetrics();
/// The height of one line of body text on the screen: CellHeight / 4, rounded up.
UINT32 TextLineHeight();

EFI_STATUS RasterizeString(TextLabel *Label);
/// Label->Image = Label->Text rendered in Foreground on Background at 1/Scale of the design size (1, 2 or 4),
/// framed when Frame is given (with its edges and corners when FrameMode is 1).
EFI_STATUS RenderText(TextLabel *Label, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Foreground,
                      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Background, const FramePieces *Frame, UINT8 FrameMode,
                      UINT8 Scale);
/// Label->Image = Label->Text at body size broken into lines narrower than MaxWidth; lines after the first of a
/// paragraph start Indent pixels to the right; a line feed always starts a new paragraph.
EFI_STATUS WrapText(TextLabel *Label, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Foreground,
                    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Background, UINT32 MaxWidth, UINT32 Indent);
/// A new image of Text in the accent colour on a transparent ground at label size; NULL for NULL or empty text.
UiImage *CreateLabelImage(const CHAR16 *Text);
/// Frees the caches and the owner's buffers; keeps StringId, Text and OwnerValue.
VOID ResetTextLabel(TextLabel *Label);
/// Frees everything the label owns, its text included, and clears it.
VOID FreeTextLabel(TextLabel *Label);
/// Replaces the label's text by a pool copy of Text and drops the caches.
EFI_STATUS SetLabelText(TextLabel *Label, const CHAR16 *Text);

/// Refreshes the label from its HII string; when it changed, the caches and the statement's images are dropped.
EFI_STATUS UpdateHiiStringField(EFI_HII_HANDLE Handle, TextLabel *Label, StatementImages *Images);
/// *String = the HII string in the platform language, the old one freed.
EFI_STATUS RefreshHiiString(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, CHAR16 **String);

/// Moves the window [*First, *Last] of *WindowSize entries so that entry Index of Count is inside it.
EFI_STATUS ClampListWindow(UINT16 *First, UINT16 *Last, UINT16 *WindowSize, UINT16 Count, UINT16 Index);
