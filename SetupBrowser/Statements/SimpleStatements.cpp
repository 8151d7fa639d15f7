// Subtitles, texts and the options of a ONE_OF or ORDERED_LIST: statements that are never chosen themselves.
#include "StatementKinds.h"

#include <Cpp/Pool.h>

#include "../FormSet/FormConversion.h"

namespace {

/// An image of the client area's width and Height rows in the ground of the normal-text pair, with the label's
/// rendering at (5, Column).
EFI_STATUS ComposeOnGround(UiImage *Image, UINT32 Height, UINT32 Ground) {
  FreeImage(Image);
  EFI_STATUS Status = AllocateImage(Image, Height, ClientRect.Width);
  if (!EFI_ERROR(Status)) {
    FillImage(Image, Ground);
  }
  return Status;
}

constexpr UINT32 TextTop = 5;

} // namespace

// --- SUBTITLE -----------------------------------------------------------------------------------------------------

EFI_STATUS SubtitleCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  if (Out == nullptr || OpCode == nullptr || OpCode[0] != IfrOp::Subtitle) {
    return EFI_UNSUPPORTED;
  }
  Qz::IfrOpcode Opcode = StreamOpcode(OpCode);
  EFI_STRING_ID Prompt = 0;
  if (!Opcode.Read(QuestionField::Prompt, Prompt)) {
    *Out = nullptr;
    return EFI_SUCCESS;
  }
  auto Subtitle = Qz::PoolPtr<SubtitleStatement>::Zeroed();
  if (!Subtitle) {
    return EFI_OUT_OF_RESOURCES;
  }
  Subtitle->Head.OpCode     = IfrOp::Subtitle;
  Subtitle->Prompt.StringId = Prompt;
  *Out                      = &Subtitle.Release()->Head;
  return EFI_SUCCESS;
}

EFI_STATUS SubtitleDestroy(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Subtitle = reinterpret_cast<SubtitleStatement *>(Statement);
  FreeTextLabel(&Subtitle->Prompt);
  FreeStatementImages(&Statement->Images);
  FreePool(Subtitle);
  return EFI_SUCCESS;
}

EFI_STATUS SubtitleRender(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Subtitle = reinterpret_cast<SubtitleStatement *>(Statement);
  RefreshLabel(Statement, &Subtitle->Prompt);
  if (gBrowserTextMode) {
    return BuildTextRow(Statement, Subtitle->Prompt.Text, nullptr, nullptr);
  }
  if (Statement->Images.Normal.Pixels != nullptr) {
    return EFI_SUCCESS;
  }
  ColourPair Colours = StateColours(StateNormal);
  EFI_STATUS Status  = RenderLabel(&Subtitle->Prompt, Colours);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ComposeOnGround(&Statement->Images.Normal, Subtitle->Prompt.Image.Height + 7, Colours.Background);
  if (!EFI_ERROR(Status)) {
    BltImage(&Statement->Images.Normal, &Subtitle->Prompt.Image, TextTop, 0);
  }
  return Status;
}

// --- TEXT ---------------------------------------------------------------------------------------------------------

EFI_STATUS TextCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  if (Out == nullptr || OpCode == nullptr || OpCode[0] != IfrOp::Text) {
    return EFI_UNSUPPORTED;
  }
  Qz::IfrOpcode Opcode  = StreamOpcode(OpCode);
  EFI_STRING_ID Prompt  = 0;
  EFI_STRING_ID TextTwo = 0;
  if (!Opcode.Read(QuestionField::Prompt, Prompt) || !Opcode.Read(6, TextTwo)) {
    *Out = nullptr;
    return EFI_SUCCESS;
  }
  auto Text = Qz::PoolPtr<TextStatement>::Zeroed();
  if (!Text) {
    return EFI_OUT_OF_RESOURCES;
  }
  Text->Head.OpCode      = IfrOp::Text;
  Text->Prompt.StringId  = Prompt;
  Text->TextTwo.StringId = TextTwo;
  *Out                   = &Text.Release()->Head;
  return EFI_SUCCESS;
}

EFI_STATUS TextDestroy(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Text = reinterpret_cast<TextStatement *>(Statement);
  FreeTextLabel(&Text->Prompt);
  FreeTextLabel(&Text->TextTwo);
  FreeStatementImages(&Statement->Images);
  FreePool(Text);
  return EFI_SUCCESS;
}

EFI_STATUS TextRender(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Text = reinterpret_cast<TextStatement *>(Statement);
  RefreshLabel(Statement, &Text->Prompt);
  RefreshLabel(Statement, &Text->TextTwo);
  const CHAR16 *Second = Text->TextTwo.StringId != 0 ? Text->TextTwo.Text : nullptr;
  if (gBrowserTextMode) {
    EFI_STATUS Status = BuildTextRow(Statement, Text->Prompt.Text, nullptr, nullptr);
    if (!EFI_ERROR(Status)) {
      PutTextRowCells(Statement, 44, Second);
    }
    return Status;
  }
  if (Statement->Images.Normal.Pixels != nullptr) {
    return EFI_SUCCESS;
  }
  ColourPair Colours = StateColours(StateNormal);
  EFI_STATUS Status  = RenderLabel(&Text->Prompt, Colours);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ComposeOnGround(&Statement->Images.Normal, Text->Prompt.Image.Height + 10, Colours.Background);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BltImage(&Statement->Images.Normal, &Text->Prompt.Image, TextTop, 0);
  if (Second != nullptr && !EFI_ERROR(RenderLabel(&Text->TextTwo, Colours))) {
    BltImage(&Statement->Images.Normal, &Text->TextTwo.Image, TextTop, Statement->Images.Normal.Width * 40 / 100);
  }
  return EFI_SUCCESS;
}

// --- ONE_OF_OPTION ------------------------------------------------------------------------------------------------

EFI_STATUS OptionCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  if (Out == nullptr || OpCode == nullptr || OpCode[0] != IfrOp::OneOfOption) {
    return EFI_UNSUPPORTED;
  }
  Qz::IfrOpcode Opcode = StreamOpcode(OpCode);
  EFI_STRING_ID TextId = 0;
  UINT8         Flags  = 0;
  UINT8         Value  = 0;
  if (!Opcode.Read(2, TextId) || !Opcode.Read(4, Flags) || !Opcode.Read(6, Value)) {
    *Out = nullptr;
    return EFI_SUCCESS;
  }
  auto Option = Qz::PoolPtr<OptionStatement>::Zeroed();
  if (!Option) {
    return EFI_OUT_OF_RESOURCES;
  }
  Option->Head.OpCode   = IfrOp::OneOfOption;
  Option->Text.StringId = TextId;
  Option->OptionFlags   = Flags;
  Option->Value         = Value; // only the first byte of the value: options above 255 are not offered
  *Out                  = &Option.Release()->Head;
  return EFI_SUCCESS;
}

EFI_STATUS OptionLoadText(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Option = reinterpret_cast<OptionStatement *>(Statement);
  RefreshLabel(Statement, &Option->Text);
  if (gBrowserTextMode) {
    return BuildTextRow(Statement, u"["_s, Option->Text.Text, u"]"_s);
  }
  if (Statement->Images.Normal.Pixels != nullptr) {
    return EFI_SUCCESS;
  }
  for (UINTN State : {StateNormal, StateSelected, StateHighlighted}) {
    EFI_STATUS Status = RenderLabel(&Option->Text, StateColours(State));
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = CopyImage(StateImage(Statement, State), &Option->Text.Image);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// --- Question information -----------------------------------------------------------------------------------------

EFI_STATUS StatementGetQuestionId(StatementRecord *Statement, UINT16 *ItemId, CHAR16 **VarStoreName,
                                  EFI_GUID *VarStoreGuid) {
  if (Statement == nullptr || ItemId == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  switch (Statement->OpCode) {
    case IfrOp::Text:
      *ItemId = reinterpret_cast<TextStatement *>(Statement)->Prompt.StringId;
      return EFI_SUCCESS;
    case IfrOp::OneOfOption:
      *ItemId = reinterpret_cast<OptionStatement *>(Statement)->Text.StringId;
      return EFI_SUCCESS;
    default:
      return EFI_UNSUPPORTED;
  }
}
