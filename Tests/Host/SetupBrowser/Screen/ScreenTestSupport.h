// What the screen's tests share: a screen built for a test and freed after it, and simple forms to show. The
// screen's own tests take their pick ids from PickIds.cpp; the pointer's tests use the real pick map.
#pragma once

#include "../BrowserTestSupport.h"

#include "../../../../SetupBrowser/Include/BrowserScreen.h"

#include <memory>

namespace Qz::Browser {

/// Frees everything a screen record owns.
void FreeScreen(BrowserScreen *Screen);

/// A screen of 1024 x 768 built from the skin with the given tab titles, freed after the test.
class ScreenTest : public EngineTest {
protected:
  void Build(std::vector<std::u16string> Titles, const std::u16string &HelpCaption = u"Help");
  void TearDown() override;

  BrowserScreen              *Screen = nullptr;
  std::vector<std::u16string> mTitles;
  std::vector<TabSource>      mTabs;
  std::u16string              mCaption;
  int                         mFormSets[8] = {};
};

/// A laid-out form of Height rows: an image of the client width and its pick image, and statements at given rows.
struct TestForm {
  TestImage Image;
  TestImage Pick;
  struct Statement {
    UINT32 Top, Height;
    bool   Selectable;
  };
  std::vector<Statement> Statements;

  explicit TestForm(UINT32 Height, UINT32 Colour = 0xFF808080, UINT32 PickValue = 0)
      : Image(Height, ClientRect.Width, Colour), Pick(Height, ClientRect.Width, PickValue) {}

  FormView View(bool IsFirstForm = false) const {
    FormView View{};
    View.Image          = &Image;
    View.Pick           = &Pick;
    View.IsFirstForm    = IsFirstForm;
    View.StatementCount = static_cast<UINT32>(Statements.size());
    View.Form           = this;
    View.Statement = [](const VOID *Form, UINT32 Index, UINT32 *Top, UINT32 *Height, BOOLEAN *Selectable) -> BOOLEAN {
      const auto &Self = *static_cast<const TestForm *>(Form);
      if (Index >= Self.Statements.size()) {
        return FALSE;
      }
      *Top        = Self.Statements[Index].Top;
      *Height     = Self.Statements[Index].Height;
      *Selectable = Self.Statements[Index].Selectable;
      return TRUE;
    };
    return View;
  }
};

/// Writes an image as a PNG file (stored, uncompressed deflate), for a look at it.
bool WritePng(const UiImage &Image, const std::string &Path);

} // namespace Qz::Browser
