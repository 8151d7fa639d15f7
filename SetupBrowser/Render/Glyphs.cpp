// The glyph index: one pointer per CHAR16 code into the platform's glyph list, built once per boot.
#include "../Include/TextLabel.h"

BOOLEAN gBrowserTextMode = FALSE;

/// A body line of 19 rows on the screen, the baseline four rows above the line's bottom.
const FONT_GLYPH_HEADER gFallbackGlyphHeader = {32, 76, -4, -16};

namespace {

constexpr UINTN GlyphIndexSize = 0x10000;

const FONT_GLYPH_RECORD **mGlyphIndex  = nullptr;
const FONT_GLYPH_HEADER  *mGlyphHeader = &gFallbackGlyphHeader;
BOOLEAN                   mIndexBuilt  = FALSE;

UINTN GlyphRecordSize(const FONT_GLYPH_RECORD &Record) {
  return sizeof(FONT_GLYPH_RECORD) + static_cast<UINTN>(Record.Height) * ((Record.Width + 7U) / 8U);
}

} // namespace

EFI_STATUS UseGlyphFont(const FONT_GLYPH_PROTOCOL *Font) {
  if (mGlyphIndex == nullptr) {
    mGlyphIndex = static_cast<const FONT_GLYPH_RECORD **>(AllocateZeroPool(GlyphIndexSize * sizeof(VOID *)));
  } else {
    ZeroMem(mGlyphIndex, GlyphIndexSize * sizeof(VOID *));
  }
  mIndexBuilt  = TRUE;
  mGlyphHeader = &gFallbackGlyphHeader;
  if (mGlyphIndex == nullptr) {
    return EFI_OUT_OF_RESOURCES; // every character is then drawn as a box
  }
  if (Font == nullptr || Font->Header == nullptr || Font->Glyphs == nullptr) {
    return EFI_NOT_FOUND;
  }
  mGlyphHeader = Font->Header;
  // Records are packed and unaligned; a later record for the same character replaces an earlier one.
  const UINT8 *Cursor = static_cast<const UINT8 *>(Font->Glyphs);
  for (;;) {
    const auto *Record = reinterpret_cast<const FONT_GLYPH_RECORD *>(Cursor);
    if (Record->Char == 0) {
      break;
    }
    mGlyphIndex[Record->Char] = Record;
    Cursor += GlyphRecordSize(*Record);
  }
  return EFI_SUCCESS;
}

EFI_STATUS LoadFontTable() {
  if (gBrowserTextMode || mIndexBuilt) {
    return EFI_SUCCESS;
  }
  FONT_GLYPH_PROTOCOL *Font = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gFontGlyphProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Font)))) {
    Font = nullptr;
  }
  UseGlyphFont(Font);
  return EFI_SUCCESS;
}

VOID ForgetGlyphFont() {
  if (mGlyphIndex != nullptr) {
    FreePool(mGlyphIndex);
  }
  mGlyphIndex  = nullptr;
  mGlyphHeader = &gFallbackGlyphHeader;
  mIndexBuilt  = FALSE;
}

const FONT_GLYPH_RECORD *FindGlyph(CHAR16 Char) {
  return mGlyphIndex != nullptr ? mGlyphIndex[Char] : nullptr;
}

const FONT_GLYPH_HEADER *GlyphMetrics() {
  return mGlyphHeader;
}

UINT32 TextLineHeight() {
  return (mGlyphHeader->CellHeight + BodyTextScale - 1U) / BodyTextScale;
}
