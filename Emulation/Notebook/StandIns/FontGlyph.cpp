// Stands in for the platform's glyph source: installs the glyph list that the build renders from free fonts
// (Tools/Generators/Glyphs.py writes FontGlyphData.inc).
#include <Cpp/Edk2Dxe.h>

extern "C" {
#include <Protocol/FontGlyph.h>
}

#include <FontGlyphData.inc>

namespace {

FONT_GLYPH_PROTOCOL mFontGlyph = {const_cast<UINT8 *>(mGlyphList), &mGlyphHeader};

} // namespace

extern "C" EFI_STATUS EFIAPI FontGlyphEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gFontGlyphProtocolGuid, &mFontGlyph, nullptr);
}
