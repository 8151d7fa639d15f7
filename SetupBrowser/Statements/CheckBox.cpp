// Check boxes: a one-byte answer that Enter or a click turns on and off. Both sets of renderings, unchecked and
// checked, are made together, so that a toggle only swaps the images the head shows.
#include "StatementKinds.h"

#include <Cpp/Pool.h>

#include "../FormSet/FormConversion.h"

namespace {

constexpr UINT32 PromptTop    = 5;
constexpr UINT32 PromptLeft   = 4;
constexpr UINT32 PromptMargin = 10;
constexpr UINT32 HelpMarkGap  = 10;
constexpr UINTN  BoxCell      = 44;
constexpr UINT8  Unchecked    = 0;
constexpr UINT8  Checked      = 1;
constexpr UINT8  NoVariant    = 0xFF;

CheckBoxStatement *CheckBoxOf(StatementRecord *Statement) {
  return reinterpret_cast<CheckBoxStatement *>(Statement);
}

VOID FreeRenderings(CheckBoxStatement *CheckBox) {
  for (auto &Set : CheckBox->Images) {
    for (UiImage &Image : Set) {
      FreeImage(&Image);
    }
  }
  FreeImage(&CheckBox->Pick);
  CheckBox->Variant = NoVariant;
}

/// The last column of the image that differs from Ground, or 0 when none does.
UINT32 LastInkedColumn(const UiImage &Image, UINT32 Ground) {
  for (UINT32 Column = Image.Width; Column-- > 0;) {
    for (UINT32 Row = 0; Row < Image.Height; ++Row) {
      if (PixelValue(PixelAt(Image, Row, Column)) != Ground) {
        return Column;
      }
    }
  }
  return 0;
}

const UiImage &HelpIconOf(UINTN State) {
  return State == StateSelected      ? gScreen->HelpIconInverse
         : State == StateHighlighted ? gScreen->HelpIconBlue
                                     : gScreen->HelpIconGrey;
}

/// One rendering: the prompt of a state framed by the check box picture of a set, with the help icon.
EFI_STATUS RenderCheckBoxPrompt(CheckBoxStatement *CheckBox, UINT8 Set, UINTN State, bool WithBox) {
  ColourPair  Colours = StateColours(State);
  const auto *Frame   = WithBox ? (Set == Checked ? &gScreen->CheckBoxOn : &gScreen->CheckBoxOff) : nullptr;
  EFI_STATUS  Status  = RenderLabel(&CheckBox->Prompt, Colours, Frame, 1);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UiImage &Image = CheckBox->Images[Set][State];
  FreeImage(&Image);
  Status = AllocateImage(&Image, CheckBox->Prompt.Image.Height + PromptMargin, ClientRect.Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Colours.Background != 0) {
    FillImage(&Image, Colours.Background);
  }
  BltImage(&Image, &CheckBox->Prompt.Image, PromptTop, PromptLeft);
  if (HasHelpText(CheckBox->Help)) {
    const UiImage &Icon   = HelpIconOf(State);
    UINT32         Column = LastInkedColumn(Image, Colours.Background) + HelpMarkGap;
    UINT32         Row    = Image.Height > Icon.Height ? (Image.Height - Icon.Height) / 2 : 0;
    if (Colours.Background != 0) {
      AlphaBlitImage(&Image, &Icon, Row, Column);
    } else {
      BltImage(&Image, &Icon, Row, Column);
    }
    if (Set == Unchecked && State == StateNormal) {
      CheckBox->Mark = {TRUE, Row, Column};
    }
  }
  return EFI_SUCCESS;
}

/// Makes the six renderings and the pick image they share.
EFI_STATUS BuildRenderings(CheckBoxStatement *CheckBox, bool WithBox) {
  CheckBox->Mark = {};
  for (UINT8 Set : {Unchecked, Checked}) {
    for (UINTN State : {StateNormal, StateSelected, StateHighlighted}) {
      EFI_STATUS Status = RenderCheckBoxPrompt(CheckBox, Set, State, WithBox);
      if (EFI_ERROR(Status)) {
        FreeRenderings(CheckBox);
        return Status;
      }
    }
  }
  const UiImage &Normal = CheckBox->Images[Unchecked][StateNormal];
  EFI_STATUS     Status = AllocateImage(&CheckBox->Pick, Normal.Height, Normal.Width);
  if (EFI_ERROR(Status) || !WithBox) {
    return Status; // a box without an answer can only be looked at
  }
  if (CheckBox->PickId == 0) {
    CheckBox->PickId = AllocatePickId(CheckBox);
  }
  FillImage(&CheckBox->Pick, StatementPickValue(CheckBox->PickId));
  if (CheckBox->Mark.Shown) {
    const UiImage &Icon = gScreen->HelpIconGrey;
    FillImageRect(&CheckBox->Pick, CheckBox->Mark.Row, CheckBox->Mark.Column, Icon.Height, Icon.Width,
                  HelpMarkPickValue(CheckBox->PickId));
  }
  return EFI_SUCCESS;
}

/// Makes the head show the set of an answer. The grayed copy belongs to the old set, so it goes.
EFI_STATUS ShowSet(CheckBoxStatement *CheckBox, UINT8 Set) {
  StatementImages &Head = CheckBox->Head.Images;
  FreeImage(&Head.Grayed);
  EFI_STATUS Status = CopyImage(&Head.Normal, &CheckBox->Images[Set][StateNormal]);
  if (!EFI_ERROR(Status)) {
    Status = CopyImage(&Head.Selected, &CheckBox->Images[Set][StateSelected]);
  }
  if (!EFI_ERROR(Status)) {
    Status = CopyImage(&Head.Highlighted, &CheckBox->Images[Set][StateHighlighted]);
  }
  if (!EFI_ERROR(Status)) {
    Status = CopyImage(&Head.Pick, &CheckBox->Pick);
  }
  CheckBox->Variant = EFI_ERROR(Status) ? NoVariant : Set;
  return Status;
}

EFI_STATUS BuildCheckBoxRow(CheckBoxStatement *CheckBox, AnswerBytes Answer) {
  EFI_STATUS Status = BuildTextRow(&CheckBox->Head, CheckBox->Prompt.Text, nullptr, nullptr);
  if (!EFI_ERROR(Status) && Answer.Valid()) {
    PutTextRowCells(&CheckBox->Head, BoxCell, Answer.Read() != 0 ? u"[X]"_s : u"[ ]"_s);
  }
  return Status;
}

/// Puts the selected image of the box on the screen where the form shows it, and into the form's image.
VOID RepaintSelected(CheckBoxStatement *CheckBox) {
  StatementRecord &Head  = CheckBox->Head;
  const UiImage   &Shown = Head.Images.Selected;
  if (Head.Form != nullptr) {
    BltImage(&Head.Form->FormImage, &Shown, Head.Row, 0);
  }
  if (gScreen == nullptr) {
    return;
  }
  DrawStatementRows(&gScreen->Screen, &Head, Shown);
  PresentScreen(TRUE);
}

} // namespace

AnswerBytes CheckBoxAnswer(const CheckBoxStatement *CheckBox) {
  return AnswerOf(CheckBox->VarStoreId, CheckBox->VarOffset, 1);
}

EFI_STATUS CheckBoxCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  if (Out == nullptr || OpCode == nullptr || OpCode[0] != IfrOp::CheckBox) {
    return EFI_UNSUPPORTED;
  }
  *Out = nullptr;
  QuestionHeader Header{};
  if (!ReadQuestionHeader(StreamOpcode(OpCode), Header)) {
    return EFI_SUCCESS;
  }
  auto CheckBox = NewQuestionStatement<CheckBoxStatement>(IfrOp::CheckBox, Header);
  if (!CheckBox) {
    return EFI_OUT_OF_RESOURCES;
  }
  CheckBox->HelpId      = Header.Help;
  CheckBox->HasCallback = (Header.Flags & EFI_IFR_FLAG_CALLBACK) != 0;
  CheckBox->Variant     = NoVariant;
  *Out                  = &CheckBox.Release()->Head;
  return EFI_SUCCESS;
}

EFI_STATUS CheckBoxDestroy(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CheckBoxStatement *CheckBox = CheckBoxOf(Statement);
  FreeRenderings(CheckBox);
  FreeTextLabel(&CheckBox->Prompt);
  if (CheckBox->Help != nullptr) {
    FreePool(CheckBox->Help);
  }
  FreeStatementImages(&Statement->Images);
  FreePool(CheckBox);
  return EFI_SUCCESS;
}

EFI_STATUS CheckBoxRender(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CheckBoxStatement *CheckBox = CheckBoxOf(Statement);
  AnswerBytes        Answer   = CheckBoxAnswer(CheckBox);
  const CHAR16      *Before   = CheckBox->Prompt.Text;
  RefreshLabel(Statement, &CheckBox->Prompt);
  bool PromptChanged = Before != nullptr && Before != CheckBox->Prompt.Text;

  CHAR16 *Fresh = nullptr;
  RefreshHelp(Statement, CheckBox->HelpId, &Fresh);
  bool HelpChanged = Fresh != nullptr && (CheckBox->Help == nullptr || StrCmp(Fresh, CheckBox->Help) != 0);
  if (HelpChanged) {
    if (CheckBox->Help != nullptr) {
      FreePool(CheckBox->Help);
    }
    CheckBox->Help = Fresh;
  } else if (Fresh != nullptr) {
    FreePool(Fresh);
  }

  if (gBrowserTextMode) {
    return BuildCheckBoxRow(CheckBox, Answer);
  }
  if (gScreen == nullptr) {
    return EFI_NOT_READY;
  }
  if (PromptChanged || HelpChanged) {
    FreeRenderings(CheckBox);
  }
  if (CheckBox->Images[Unchecked][StateNormal].Pixels == nullptr) {
    EFI_STATUS Status = BuildRenderings(CheckBox, Answer.Valid());
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  UINT8 Set = Answer.Read() != 0 ? Checked : Unchecked;
  if (Set != CheckBox->Variant || Statement->Images.Normal.Pixels == nullptr) {
    return ShowSet(CheckBox, Set);
  }
  return EFI_SUCCESS;
}

EFI_STATUS CheckBoxActivate(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CheckBoxStatement *CheckBox = CheckBoxOf(Statement);
  AnswerBytes        Answer   = CheckBoxAnswer(CheckBox);
  if (!Answer.Valid()) {
    return EFI_SUCCESS; // nowhere to keep the answer
  }
  Answer.Write(Answer.Read() == 0 ? 1 : 0);
  if (CheckBox->HasCallback && Statement->Form != nullptr) {
    FormSetQuestionCallback(Statement->Form->FormSet, CheckBox->QuestionId);
  }
  // The callback may have changed the answer again; show what the buffer holds now.
  UINT8 Set = CheckBoxAnswer(CheckBox).Read() != 0 ? Checked : Unchecked;
  if (gBrowserTextMode) {
    PutTextRowCells(Statement, BoxCell + 1, Set == Checked ? u"X"_s : u" "_s);
    return EFI_SUCCESS;
  }
  if (CheckBox->Images[Set][StateSelected].Pixels == nullptr) {
    return EFI_SUCCESS; // never rendered: the next layout shows the new answer
  }
  EFI_STATUS Status = ShowSet(CheckBox, Set);
  if (!EFI_ERROR(Status)) {
    RepaintSelected(CheckBox);
  }
  return Status;
}

EFI_STATUS CheckBoxShowHelp(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CheckBoxStatement *CheckBox = CheckBoxOf(Statement);
  return ShowStatementHelp(Statement, CheckBox->Prompt, CheckBox->Help, CheckBox->Mark);
}

EFI_STATUS QuestionGetStorageInfo(StatementRecord *Statement, UINT16 *ItemId, CHAR16 **VarStoreName,
                                  EFI_GUID *VarStoreGuid) {
  if (Statement == nullptr || ItemId == nullptr || VarStoreName == nullptr || VarStoreGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Statement->OpCode == IfrOp::Numeric) {
    auto *Numeric = reinterpret_cast<NumericStatement *>(Statement);
    *ItemId       = Numeric->Prompt.StringId;
    return GetVarStoreNameAndGuid(Statement, Numeric->VarStoreId, VarStoreName, VarStoreGuid);
  }
  if (Statement->OpCode != IfrOp::CheckBox) {
    return EFI_UNSUPPORTED;
  }
  CheckBoxStatement *CheckBox = CheckBoxOf(Statement);
  *ItemId                     = CheckBox->Prompt.StringId;
  return GetVarStoreNameAndGuid(Statement, CheckBox->VarStoreId, VarStoreName, VarStoreGuid);
}
