// Labels refreshed from HII strings: only a real change of the text drops the cached images.
#include "../BrowserTestSupport.h"

namespace {

using namespace Qz::Browser;
namespace Hii = Qz::Host::Hii;
using Qz::Host::Narrow;
using Qz::Host::Wide;

using HiiText = EngineTest;

TEST_F(HiiText, AnUnchangedStringKeepsTheCachedImages) {
  EFI_HII_HANDLE Handle = Hii::NewHandle();
  Hii::AddString(Handle, "en-US", 5, u"Boot Options");
  TextLabel       Label{};
  StatementImages Images{};
  Label.StringId = 5;
  ASSERT_EQ(UpdateHiiStringField(Handle, &Label, &Images), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Label.Text), "Boot Options");

  AllocateImage(&Images.Normal, 1, 1);
  AllocateImage(&Images.Pick, 1, 1);
  AllocateImage(&Label.Image, 1, 1);
  ASSERT_EQ(UpdateHiiStringField(Handle, &Label, &Images), EFI_SUCCESS);
  EXPECT_NE(Images.Normal.Pixels, nullptr);
  EXPECT_NE(Label.Image.Pixels, nullptr);

  Hii::AddString(Handle, "en-US", 5, u"Boot Order");
  Images.TextRow = static_cast<CHAR16 *>(AllocateZeroPool(4));
  ASSERT_EQ(UpdateHiiStringField(Handle, &Label, &Images), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Label.Text), "Boot Order");
  EXPECT_EQ(Images.Normal.Pixels, nullptr);
  EXPECT_EQ(Images.Pick.Pixels, nullptr);
  EXPECT_EQ(Images.TextRow, nullptr);
  EXPECT_EQ(Label.Image.Pixels, nullptr);
  FreeTextLabel(&Label);
}

TEST_F(HiiText, MissingStringsAndArgumentsLeaveTheOldText) {
  EFI_HII_HANDLE Handle = Hii::NewHandle();
  TextLabel      Label{};
  EXPECT_EQ(UpdateHiiStringField(Handle, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(UpdateHiiStringField(Handle, &Label, nullptr), EFI_INVALID_PARAMETER); // string id 0
  Label.StringId = 9;
  SetLabelText(&Label, Wide(u"Old"));
  EXPECT_EQ(UpdateHiiStringField(Handle, &Label, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Narrow(Label.Text), "Old");
  FreeTextLabel(&Label);

  CHAR16 *String = nullptr;
  EXPECT_EQ(RefreshHiiString(nullptr, 1, &String), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RefreshHiiString(Handle, 0, &String), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RefreshHiiString(Handle, 1, nullptr), EFI_INVALID_PARAMETER);
  Hii::AddString(Handle, "en-US", 1, u"Exit");
  String = static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"Old"), u"Old"));
  EXPECT_EQ(RefreshHiiString(Handle, 2, &String), EFI_NOT_FOUND);
  EXPECT_EQ(Narrow(String), "Old");
  ASSERT_EQ(RefreshHiiString(Handle, 1, &String), EFI_SUCCESS);
  EXPECT_EQ(Narrow(String), "Exit");
  FreePool(String);
}

} // namespace
