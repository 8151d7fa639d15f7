// References to another form, of this form set or of another one, and the actions that the browser shows as
// references leading nowhere: choosing one calls the driver's callback.
#include "StatementKinds.h"

#include <Cpp/Pool.h>

#include "../FormSet/FormConversion.h"

namespace {

constexpr UINT16 NoTargetForm      = 0xFFFF;
constexpr UINT8  RefLength         = 15;
constexpr UINT8  RefWithGuidLength = 33;
constexpr UINTN  RefTargetForm     = 13;
constexpr UINTN  RefTargetFormSet  = 17;
constexpr UINT32 HelpMarkGap       = 10;

RefStatement *RefOf(StatementRecord *Statement) {
  return reinterpret_cast<RefStatement *>(Statement);
}

bool IsZeroGuid(const EFI_GUID &Guid) {
  return IsZeroBuffer(&Guid, sizeof(Guid));
}

/// The prompt of a state on the normal text's ground, cropped to its ink and framed by the reference arrow.
EFI_STATUS FramedPrompt(RefStatement *Ref, UINTN State, UiImage *Framed) {
  ColourPair Normal  = StateColours(StateNormal);
  ColourPair Colours = {State == StateSelected ? StateColours(StateSelected).Background : Normal.Foreground,
                        Normal.Background};
  EFI_STATUS Status = RenderLabel(&Ref->Prompt, Colours);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UiImage Prompt{};
  Status = CopyImage(&Prompt, &Ref->Prompt.Image);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CropImageColumns(&Prompt, &Colours.Background);
  const FramePieces *Frame = State == StateNormal ? &gScreen->RefArrow : &gScreen->RefArrowHighlighted;
  Status                   = ComposeTextImage(Framed, &Prompt, Frame, TRUE);
  FreeImage(&Prompt);
  return Status;
}

EFI_STATUS RefRenderState(StatementRecord *Statement, UINTN State) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  RefStatement *Ref = RefOf(Statement);
  RefreshLabel(Statement, &Ref->Prompt);
  RefreshHelp(Statement, Ref->HelpId, &Ref->Help);
  if (gBrowserTextMode) {
    return BuildTextRow(Statement, u"["_s, Ref->Prompt.Text, u"]"_s);
  }
  UiImage *Target = StateImage(Statement, State);
  if (Target->Pixels != nullptr) {
    return EFI_SUCCESS;
  }
  if (gScreen == nullptr) {
    return EFI_NOT_READY;
  }
  UiImage    Framed{};
  EFI_STATUS Status = FramedPrompt(Ref, State, &Framed);
  if (!EFI_ERROR(Status)) {
    Status = AllocateImage(Target, Framed.Height + 2, ClientRect.Width);
  }
  if (EFI_ERROR(Status)) {
    FreeImage(&Framed);
    return Status;
  }
  BltImage(Target, &Framed, 1, 1);

  UINT32 CentreRow = Target->Height / 2;
  UINT32 MarkLeft  = 1 + Framed.Width + HelpMarkGap;
  if (State == StateNormal) {
    // The pick image follows the normal rendering, which every layout makes first.
    if (Ref->PickId == 0) {
      Ref->PickId = AllocatePickId(Statement);
    }
    FreeImage(&Statement->Images.Pick);
    Status = AllocateImage(&Statement->Images.Pick, Target->Height, Target->Width);
    if (!EFI_ERROR(Status) && (Statement->Flags & StatementFlag::Selectable) != 0) {
      FillImageRect(&Statement->Images.Pick, 1, 0, Framed.Height, Framed.Width, StatementPickValue(Ref->PickId));
    }
  }
  FreeImage(&Framed);
  if (HasHelpText(Ref->Help)) {
    UINT32 Kind      = State == StateNormal ? 0 : State == StateSelected ? 1 : 2;
    UINT32 PickValue = State == StateNormal ? HelpMarkPickValue(Ref->PickId) : 0;
    DrawStatementHelpIcon(&Statement->Images, Ref->Help, Kind, PickValue, MarkLeft, CentreRow);
    const UiImage &Icon = gScreen->HelpIconGrey;
    Ref->Mark           = {TRUE, CentreRow > Icon.Height / 2 ? CentreRow - Icon.Height / 2 : 0, MarkLeft};
  }
  return Status;
}

} // namespace

EFI_STATUS ActionCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table) {
  if (Out == nullptr || OpCode == nullptr || OpCode[0] != IfrOp::Action) {
    return EFI_UNSUPPORTED;
  }
  *Out                  = nullptr;
  Qz::IfrOpcode  Opcode = StreamOpcode(OpCode);
  QuestionHeader Header{};
  if (!ReadQuestionHeader(Opcode, Header) || (Header.Flags & EFI_IFR_FLAG_CALLBACK) == 0) {
    return EFI_SUCCESS; // an action the driver does not answer is not shown
  }
  ActionRefRecord Short = {IfrOp::Action, sizeof(ActionRefRecord), NoTargetForm,     Header.Prompt,
                           Header.Help,   EFI_IFR_FLAG_CALLBACK,   Header.QuestionId};
  return RefCreate(Out, reinterpret_cast<CONST UINT8 *>(&Short), Table);
}

EFI_STATUS RefCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  if (Out == nullptr || OpCode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Out = nullptr;
  RefStatement Fields{};
  if (OpCode[0] == IfrOp::Action) {
    ActionRefRecord Short;
    CopyMem(&Short, OpCode, sizeof(Short));
    Fields.Prompt.StringId    = Short.Prompt;
    Fields.HelpId             = Short.Help;
    Fields.TargetFormId       = NoTargetForm;
    Fields.HasCallback        = (Short.Flags & EFI_IFR_FLAG_CALLBACK) != 0;
    Fields.CallbackQuestionId = Short.QuestionId;
  } else if (OpCode[0] == IfrOp::Ref) {
    Qz::IfrOpcode  Opcode = StreamOpcode(OpCode);
    QuestionHeader Header{};
    if (Opcode.Length() < RefLength || !ReadQuestionHeader(Opcode, Header) ||
        !Opcode.Read(RefTargetForm, Fields.TargetFormId)) {
      return EFI_SUCCESS; // too short to lead anywhere
    }
    if (Opcode.Length() >= RefWithGuidLength) {
      Opcode.Read(RefTargetFormSet, Fields.TargetFormSetGuid);
    }
    Fields.Prompt.StringId    = Header.Prompt;
    Fields.HelpId             = Header.Help;
    Fields.HasCallback        = (Header.Flags & EFI_IFR_FLAG_CALLBACK) != 0;
    Fields.CallbackQuestionId = Header.QuestionId;
  } else {
    return EFI_UNSUPPORTED;
  }
  auto Ref = Qz::PoolPtr<RefStatement>::Zeroed();
  if (!Ref) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Ref             = Fields;
  Ref->Head.OpCode = IfrOp::Ref;
  Ref->Head.Flags  = StatementFlag::Selectable;
  *Out             = &Ref.Release()->Head;
  return EFI_SUCCESS;
}

EFI_STATUS RefDestroy(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  RefStatement *Ref = RefOf(Statement);
  FreeTextLabel(&Ref->Prompt);
  if (Ref->Help != nullptr) {
    FreePool(Ref->Help);
  }
  FreeStatementImages(&Statement->Images);
  FreePool(Ref);
  return EFI_SUCCESS;
}

EFI_STATUS RefRender(StatementRecord *Statement) {
  return RefRenderState(Statement, StateNormal);
}
EFI_STATUS RefRenderSelected(StatementRecord *Statement) {
  return RefRenderState(Statement, StateSelected);
}
EFI_STATUS RefRenderHighlighted(StatementRecord *Statement) {
  return RefRenderState(Statement, StateHighlighted);
}

EFI_STATUS RefActivate(StatementRecord *Statement) {
  if (Statement == nullptr || Statement->Form == nullptr || Statement->Form->FormSet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  RefStatement  *Ref     = RefOf(Statement);
  FormSetRecord *FormSet = Statement->Form->FormSet;
  if (IsZeroGuid(Ref->TargetFormSetGuid)) {
    for (UINT16 Index = 0; Index < FormSet->FormCount; ++Index) {
      if (FormSet->Forms[Index]->FormId == Ref->TargetFormId) {
        gBrowserPlace.Form = FormSet->Forms[Index];
        break;
      }
    }
  } else {
    for (UINT16 Index = 0; Index < gFormSetModel.FormSetCount; ++Index) {
      if (CompareGuid(&gFormSetModel.FormSets[Index]->FormSetGuid, &Ref->TargetFormSetGuid)) {
        gBrowserPlace.FormSetIndex = Index;
        break;
      }
    }
  }
  if (Ref->HasCallback) {
    FormSetQuestionCallback(FormSet, Ref->CallbackQuestionId);
  }
  return EFI_SUCCESS;
}

EFI_STATUS RefShowHelp(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  RefStatement *Ref = RefOf(Statement);
  return ShowStatementHelp(Statement, Ref->Prompt, Ref->Help, Ref->Mark);
}

EFI_STATUS RefGetQuestionId(StatementRecord *Statement, UINT16 *ItemId, CHAR16 **, EFI_GUID *) {
  if (Statement == nullptr || ItemId == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *ItemId = RefOf(Statement)->Prompt.StringId;
  return EFI_SUCCESS;
}
