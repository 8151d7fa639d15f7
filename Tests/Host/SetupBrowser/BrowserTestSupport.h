// What the browser's drawing tests share: a small font of block glyphs built in memory, images made from
// literal pixels, the pick ids that the pointer code would hand out, and a fixture that frees the engine's
// once-per-boot tables after each test.
#pragma once

#include "Host.h"

#include "../../../SetupBrowser/Include/TextLabel.h"

#include <cstring>
#include <vector>

namespace Qz::Browser {

/// A glyph list assembled record by record; every glyph is a solid block unless rows are given.
class BlockFont {
public:
  explicit BlockFont(FONT_GLYPH_HEADER Header) : mHeader(Header) {}

  BlockFont &Add(CHAR16 Char, UINT8 Advance, UINT8 Width, UINT8 Height, INT8 OffsetX = 0, INT8 OffsetY = 0,
                 std::vector<UINT8> Rows = {}) {
    UINTN Stride = (Width + 7U) / 8U;
    if (Rows.empty()) {
      Rows.assign(Stride * Height, 0);
      for (UINTN Row = 0; Row < Height; Row++) {
        for (UINTN Column = 0; Column < Width; Column++) {
          Rows[Row * Stride + Column / 8] |= static_cast<UINT8>(0x80U >> (Column % 8));
        }
      }
    }
    FONT_GLYPH_RECORD Record = {Char, Advance, Width, Height, OffsetX, OffsetY};
    const auto       *Bytes  = reinterpret_cast<const UINT8 *>(&Record);
    mList.insert(mList.end(), Bytes, Bytes + sizeof(Record));
    mList.insert(mList.end(), Rows.begin(), Rows.end());
    return *this;
  }

  /// Ends the list and makes it the engine's font.
  const FONT_GLYPH_PROTOCOL *Use() {
    mList.push_back(0);
    mList.push_back(0);
    mProtocol = {mList.data(), &mHeader};
    UseGlyphFont(&mProtocol);
    return &mProtocol;
  }

private:
  FONT_GLYPH_HEADER   mHeader;
  std::vector<UINT8>  mList;
  FONT_GLYPH_PROTOCOL mProtocol{};
};

/// Frees what the engine keeps for the whole boot, so that every test starts without it.
class EngineTest : public testing::Test {
protected:
  void TearDown() override {
    ForgetGlyphFont();
    if (gBlendTable != nullptr) {
      FreePool(gBlendTable);
      gBlendTable = nullptr;
    }
  }
};

/// An owned image for tests.
struct TestImage : UiImage {
  TestImage(UINT32 Height, UINT32 Width, UINT32 Colour = 0) : UiImage{} {
    AllocateImage(this, Height, Width);
    FillImage(this, Colour);
  }
  TestImage(const TestImage &)            = delete;
  TestImage &operator=(const TestImage &) = delete;
  ~TestImage() { FreeImage(this); }
  UINT32 At(UINT32 Row, UINT32 Column) const { return PixelValue(PixelAt(*this, Row, Column)); }
};

inline UINT32 ValueAt(const UiImage &Image, UINT32 Row, UINT32 Column) {
  return PixelValue(PixelAt(Image, Row, Column));
}

} // namespace Qz::Browser
