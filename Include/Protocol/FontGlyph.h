// The platform's glyph source: a list of 1-bit glyph records drawn at four times the size the setup browser shows
// body text at, and the metrics every rasterised line shares. The producer owns the list; consumers never copy it.
#pragma once

#define FONT_GLYPH_PROTOCOL_GUID                                                                                       \
  {                                                                                                                    \
    0xCE42D579, 0x9CCA, 0x4062, {                                                                                      \
      0x93, 0xE9, 0xE3, 0x5A, 0x3A, 0xA1, 0xAA, 0x36                                                                   \
    }                                                                                                                  \
  }

#pragma pack(push, 1)

/// Metrics shared by every glyph of the list.
typedef struct {
  UINT8 DefaultAdvance; ///< pen advance of a character that has no record
  UINT8 CellHeight;     ///< rows of every rasterised line
  INT8  MinOffsetX;     ///< the largest leftward overhang of any glyph (negative or 0)
  INT8  BaselineOffset; ///< the baseline lies at row CellHeight + BaselineOffset (0 or negative)
} FONT_GLYPH_HEADER;

/// One glyph; Height rows of (Width + 7) / 8 bytes follow, the most significant bit the leftmost pixel. The next
/// record starts right after the rows; a record whose Char is 0 ends the list. Records are not aligned.
typedef struct {
  UINT16 Char;
  UINT8  AdvanceX;
  UINT8  Width;
  UINT8  Height;
  INT8   OffsetX; ///< from the pen position to the glyph's left column
  INT8   OffsetY; ///< from the baseline up to the glyph's bottom row
} FONT_GLYPH_RECORD;

#pragma pack(pop)

typedef struct {
  VOID              *Glyphs; ///< the first FONT_GLYPH_RECORD
  FONT_GLYPH_HEADER *Header;
} FONT_GLYPH_PROTOCOL;

extern EFI_GUID gFontGlyphProtocolGuid;
