#include "ScreenTestSupport.h"

#include <cstdio>

namespace Qz::Browser {

void FreeScreen(BrowserScreen *Screen) {
  if (Screen == nullptr) {
    return;
  }
  for (UiImage *Image : {&Screen->Screen, &Screen->PickScreen, &Screen->Background, &Screen->DialogBackground,
                         &Screen->Client.Background, &Screen->Tabs.Background, &Screen->AccentBlock,
                         &Screen->InputFrame, &Screen->ProgressOn, &Screen->ProgressOff, &Screen->HelpIconGrey,
                         &Screen->HelpIconBlue, &Screen->HelpIconInverse, &Screen->ScrollBarBackground,
                         &Screen->TrackBackground, &Screen->ThumbRow, &Screen->Front[0], &Screen->Front[1]}) {
    FreeImage(Image);
  }
  for (ScreenWidget *Widget :
       {&Screen->HelpButton, &Screen->ScrollUp, &Screen->ScrollDown, &Screen->Back, &Screen->Accept, &Screen->Cancel,
        &Screen->TrackAbove, &Screen->Thumb, &Screen->TrackBelow}) {
    for (UiImage &Image : Widget->Images) {
      FreeImage(&Image);
    }
    FreeImage(&Widget->Pick);
  }
  for (UiImage &Image : Screen->ButtonCaps) {
    FreeImage(&Image);
  }
  for (auto &Pieces : Screen->RefPieces) {
    for (UiImage &Image : Pieces) {
      FreeImage(&Image);
    }
  }
  for (UiImage &Image : Screen->TrianglePieces) {
    FreeImage(&Image);
  }
  for (UiImage &Image : Screen->CheckBoxPieces) {
    FreeImage(&Image);
  }
  for (UINT16 Index = 0; Index < Screen->TabCount; Index++) {
    TabWidget &Tab = Screen->TabWidgets[Index];
    for (UiImage *Image : {&Tab.Normal, &Tab.Current, &Tab.Hover, &Tab.Spare, &Tab.Pick}) {
      FreeImage(Image);
    }
  }
  if (Screen->TabWidgets != nullptr) {
    FreePool(Screen->TabWidgets);
  }
  FreePool(Screen);
}

void ScreenTest::Build(std::vector<std::u16string> Titles, const std::u16string &HelpCaption) {
  mTitles  = std::move(Titles);
  mCaption = HelpCaption;
  mTabs.clear();
  for (size_t Index = 0; Index < mTitles.size(); Index++) {
    mTabs.push_back({reinterpret_cast<FormSetRecord *>(&mFormSets[Index]), Qz::Host::Wide(mTitles[Index])});
  }
  ScreenSetup Setup{mTabs.data(), static_cast<UINT16>(mTabs.size()), Qz::Host::Wide(mCaption), nullptr, nullptr};
  Screen = static_cast<BrowserScreen *>(AllocateZeroPool(sizeof(BrowserScreen)));
  ASSERT_EQ(BuildScreenImages(Screen, 768, 1024, &Setup), EFI_SUCCESS);
}

void ScreenTest::TearDown() {
  FreeScreen(Screen);
  Screen           = nullptr;
  gScreen          = nullptr;
  gBrowserTextMode = FALSE;
  EngineTest::TearDown();
}

namespace {

UINT32 Crc(const std::vector<UINT8> &Bytes, size_t From) {
  UINT32 Value = 0xFFFFFFFF;
  for (size_t Index = From; Index < Bytes.size(); Index++) {
    Value ^= Bytes[Index];
    for (int Bit = 0; Bit < 8; Bit++) {
      Value = (Value >> 1) ^ (0xEDB88320U & (0U - (Value & 1)));
    }
  }
  return ~Value;
}

void Put32(std::vector<UINT8> &Out, UINT32 Value) {
  for (int Shift = 24; Shift >= 0; Shift -= 8) {
    Out.push_back(static_cast<UINT8>(Value >> Shift));
  }
}

void Chunk(std::vector<UINT8> &File, const char *Type, const std::vector<UINT8> &Data) {
  Put32(File, static_cast<UINT32>(Data.size()));
  std::vector<UINT8> Body(Type, Type + 4);
  Body.insert(Body.end(), Data.begin(), Data.end());
  File.insert(File.end(), Body.begin(), Body.end());
  Put32(File, Crc(Body, 0));
}

} // namespace

bool WritePng(const UiImage &Image, const std::string &Path) {
  std::vector<UINT8> Raw;
  for (UINT32 Row = 0; Row < Image.Height; Row++) {
    Raw.push_back(0);
    for (UINT32 Column = 0; Column < Image.Width; Column++) {
      const auto &Pixel = PixelAt(Image, Row, Column);
      Raw.insert(Raw.end(), {Pixel.Red, Pixel.Green, Pixel.Blue});
    }
  }
  // zlib stream of stored blocks.
  std::vector<UINT8> Zlib = {0x78, 0x01};
  for (size_t At = 0; At < Raw.size() || At == 0; At += 65535) {
    size_t Length = std::min<size_t>(65535, Raw.size() - At);
    Zlib.push_back(At + Length >= Raw.size() ? 1 : 0);
    Zlib.insert(Zlib.end(), {static_cast<UINT8>(Length), static_cast<UINT8>(Length >> 8), static_cast<UINT8>(~Length),
                             static_cast<UINT8>(~Length >> 8)});
    Zlib.insert(Zlib.end(), Raw.begin() + At, Raw.begin() + At + Length);
    if (Raw.empty()) {
      break;
    }
  }
  UINT32 A = 1, B = 0;
  for (UINT8 Byte : Raw) {
    A = (A + Byte) % 65521;
    B = (B + A) % 65521;
  }
  Put32(Zlib, (B << 16) | A);

  std::vector<UINT8> File = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<UINT8> Header;
  Put32(Header, Image.Width);
  Put32(Header, Image.Height);
  Header.insert(Header.end(), {8, 2, 0, 0, 0});
  Chunk(File, "IHDR", Header);
  Chunk(File, "IDAT", Zlib);
  Chunk(File, "IEND", {});
  FILE *Out = std::fopen(Path.c_str(), "wb");
  if (Out == nullptr) {
    return false;
  }
  bool Written = std::fwrite(File.data(), 1, File.size(), Out) == File.size();
  return std::fclose(Out) == 0 && Written;
}

} // namespace Qz::Browser
