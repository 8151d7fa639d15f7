// Conversion of a UEFI forms package into the browser's form streams.
//
// A form stream holds the form's opcodes as the package has them, without the form-set level opcodes, and with
// each END replaced by a marker of the scope it closes, so that the statements can find the end of a question's
// options or of a condition's reach without counting scopes. Scopes are matched with a stack, so an opcode with or
// without children, or one the browser does not show, never makes an END close the wrong thing.
#include "FormConversion.h"

#include <Cpp/Pool.h>

namespace {

/// What the END of a scope writes into the form stream.
enum class ScopeClose : UINT8 {
  Nothing,
  QuestionMarker,
  ConditionMarker,
  FormEnd,
};

ScopeClose CloseOf(UINT8 OpCode) {
  switch (OpCode) {
    case IfrOp::OneOf:
    case IfrOp::OrderedList:
    case IfrOp::CheckBox:
    case IfrOp::Date:
    case IfrOp::Time:
      return ScopeClose::QuestionMarker;
    case IfrOp::SuppressIf:
    case IfrOp::GrayOutIf:
      return ScopeClose::ConditionMarker;
    case IfrOp::Form:
    case IfrOp::DisableIf: // the statements after a DISABLE_IF stay hidden: its END ends the form's stream
      return ScopeClose::FormEnd;
    default:
      return ScopeClose::Nothing; // SUBTITLE, ACTION, NUMERIC, expressions and the rest
  }
}

/// Opcodes the browser does not show, dropped together with everything inside their scope. Some of them share
/// their numbers with the stream markers, so they must never reach a stream.
bool IsDroppedWithScope(UINT8 OpCode) {
  switch (OpCode) {
    case IfrOp::Image:
    case IfrOp::Password:
    case IfrOp::Locked:
    case IfrOp::ResetButton:
    case IfrOp::NoSubmitIf:
    case IfrOp::InconsistentIf:
    case IfrOp::Rule:
    case IfrOp::String:
    case IfrOp::Refresh:
    case IfrOp::ModalTag:
    case IfrOp::RefreshId:
    case IfrOp::WarningIf:
      return true;
    default:
      return false;
  }
}

/// Form-set level opcodes that never reach a stream; their scopes (if any) hold the forms themselves.
bool IsSteppedOver(UINT8 OpCode) {
  return OpCode == IfrOp::FormSet || OpCode == IfrOp::DefaultStore || OpCode == IfrOp::Guid ||
         OpCode == IfrOp::VarStore;
}

/// The stream of the form being built, bounded by its buffer.
class StreamWriter {
public:
  explicit StreamWriter(UINTN Capacity) : mBytes(Qz::PoolArray<UINT8>::Zeroed(Capacity)) {}

  bool         Ready() const { return static_cast<bool>(mBytes); }
  void         Restart() { mLength = 0; }
  UINTN        Length() const { return mLength; }
  const UINT8 *Data() const { return mBytes.Data(); }

  bool Append(const UINT8 *Bytes, UINTN Count) {
    if (Count > mBytes.Count() - mLength) {
      return false;
    }
    CopyMem(mBytes.Data() + mLength, Bytes, Count);
    mLength += Count;
    return true;
  }
  bool Marker(UINT8 Code) {
    const UINT8 Bytes[] = {Code, StreamMarker::Length};
    return Append(Bytes, sizeof Bytes);
  }

private:
  Qz::PoolArray<UINT8> mBytes;
  UINTN                mLength = 0;
};

void RecordQuestion(const Qz::IfrOpcode &Opcode, QuestionScratch *Questions) {
  QuestionHeader Header = {};
  if (Questions == nullptr || !IsQuestionOpcode(Opcode.Code) || !ReadQuestionHeader(Opcode, Header)) {
    return;
  }
  QuestionIndexEntry Entry = {Header.QuestionId, Header.VarStoreId, Header.VarOffset, 0, 0};
  if (Entry.QuestionId == 0 || Entry.QuestionId >= QuestionSlotCount) {
    return;
  }
  if (Opcode.Code == IfrOp::Numeric || Opcode.Code == IfrOp::Date || Opcode.Code == IfrOp::Time) {
    Entry.TypeFlags = Opcode.Bytes[QuestionField::HeaderEnd];
  }
  QuestionIndexEntry &Slot = Questions->Slots[Entry.QuestionId];
  if (Slot.QuestionId == 0 && Questions->Count < MAX_UINT16) {
    ++Questions->Count;
  }
  Slot = Entry;
}

VOID FreeWorkStreams(FormRecord *Work, UINT16 Count) {
  for (UINT16 Index = 0; Index < Count; ++Index) {
    if (Work[Index].Stream != nullptr) {
      FreePool(Work[Index].Stream);
    }
    Work[Index].Stream       = nullptr;
    Work[Index].StreamLength = 0;
  }
}

} // namespace

bool IsQuestionOpcode(UINT8 OpCode) {
  switch (OpCode) {
    case IfrOp::OneOf:
    case IfrOp::CheckBox:
    case IfrOp::Numeric:
    case IfrOp::Action:
    case IfrOp::Ref:
    case IfrOp::Date:
    case IfrOp::Time:
    case IfrOp::OrderedList:
      return true;
    default:
      return false;
  }
}

EFI_STATUS ConvertFormOpcodes(FormSetRecord *FormSet, Qz::ByteSpan Package, FormRecord *Work, UINT16 Capacity,
                              UINT16 *FormCount, QuestionScratch *Questions, VarStoreVisitor VisitVarStore) {
  if (Work == nullptr || FormCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *FormCount = 0;
  if (Package.Size() < Qz::HiiPackageWalker::PackageHeaderSize) {
    return EFI_VOLUME_CORRUPTED;
  }

  // A question without a scope gains a marker that no END pays for, so the stream may outgrow the package.
  StreamWriter Stream(Package.Size() * 2 + 2);
  if (!Stream.Ready()) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINT8       Scopes[Qz::IfrOpcodeWalker::MaxScopeDepth] = {}; ///< the opcode of each open scope
  UINTN       Depth                                      = 0;
  UINTN       DropDepth  = 0; ///< while non-zero, the scope at this depth is being dropped with all it holds
  bool        InsideForm = false;
  UINT16      Count      = 0;
  FormRecord *Current    = nullptr;

  Qz::IfrOpcodeWalker Walker(Package.Sub(Qz::HiiPackageWalker::PackageHeaderSize));
  Qz::IfrOpcode       Opcode;
  bool                Overflow = false;
  auto                Fail     = [&](EFI_STATUS Status) {
    FreeWorkStreams(Work, Count);
    *FormCount = 0;
    return Status;
  };

  while (!Overflow && Walker.Next(Opcode)) {
    RecordQuestion(Opcode, Questions);

    if (Opcode.Code == IfrOp::End) {
      UINT8 Closed = Scopes[--Depth]; // the walker guarantees an open scope
      if (DropDepth != 0) {
        if (Depth + 1 == DropDepth) {
          DropDepth = 0;
        }
        continue;
      }
      if (!InsideForm) {
        continue; // a scope around forms, or one closing after its form's stream ended
      }
      switch (CloseOf(Closed)) {
        case ScopeClose::QuestionMarker:
          Overflow = !Stream.Marker(StreamMarker::QuestionEnd);
          break;
        case ScopeClose::ConditionMarker:
          Overflow = !Stream.Marker(StreamMarker::ConditionEnd);
          break;
        case ScopeClose::FormEnd: {
          const UINT8 End = StreamMarker::FormEnd;
          if (!Stream.Append(&End, 1)) {
            Overflow = true;
            break;
          }
          Current->Stream = static_cast<UINT8 *>(AllocateCopyPool(Stream.Length(), Stream.Data()));
          if (Current->Stream == nullptr) {
            return Fail(EFI_OUT_OF_RESOURCES);
          }
          Current->StreamLength = static_cast<UINT32>(Stream.Length());
          Stream.Restart();
          InsideForm = false;
          break;
        }
        case ScopeClose::Nothing:
          break;
      }
      continue;
    }

    bool Opens = Opcode.Scope;
    auto Push  = [&]() {
      if (Opens) {
        Scopes[Depth++] = Opcode.Code;
      }
    };

    if (DropDepth != 0) {
      Push();
      continue;
    }

    if (Opcode.Code == IfrOp::Form) {
      // A form's contents are its scope: a FORM that opens none would be counted without a stream.
      UINT16 FormId = 0;
      if (!Opens || !Opcode.Read(2, FormId) || !Opcode.Holds(4, sizeof(EFI_STRING_ID))) {
        return Fail(EFI_VOLUME_CORRUPTED);
      }
      // A FORM inside a form abandons the one being built; a FORM beyond the limit is left out.
      if (!InsideForm) {
        Current = Count < Capacity ? &Work[Count++] : nullptr;
      }
      Stream.Restart();
      InsideForm = Current != nullptr;
      if (InsideForm) {
        Current->FormId  = FormId;
        Current->FormSet = FormSet;
        Overflow         = !Stream.Append(Opcode.Bytes.Data(), Opcode.Length());
      }
      Push();
      continue;
    }

    if (IsSteppedOver(Opcode.Code)) {
      if (Opcode.Code == IfrOp::VarStore && VisitVarStore != nullptr) {
        VisitVarStore(FormSet, Opcode);
      }
      Push();
      continue;
    }

    if (IsDroppedWithScope(Opcode.Code)) {
      Push();
      if (Opens) {
        DropDepth = Depth;
      }
      continue;
    }

    if (InsideForm) {
      Overflow = !Stream.Append(Opcode.Bytes.Data(), Opcode.Length());
      if (!Opens && (Opcode.Code == IfrOp::OneOf || Opcode.Code == IfrOp::OrderedList)) {
        Overflow = Overflow || !Stream.Marker(StreamMarker::QuestionEnd); // no options: closed at once
      }
    }
    Push();
  }

  if (Overflow) {
    return Fail(EFI_BAD_BUFFER_SIZE);
  }
  if (!Walker.FinishedClean()) {
    return Fail(EFI_VOLUME_CORRUPTED);
  }
  // Every form opened a scope, and the clean finish above means each scope was closed: every form has its stream.
  *FormCount = Count;
  return EFI_SUCCESS;
}

EFI_STATUS ParseFormStatements(FormRecord *Form, QuestionOps **Table) {
  if (Form == nullptr || Form->Stream == nullptr || Table == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Qz::ByteSpan Stream(Form->Stream, Form->StreamLength);
  if (Stream[0] != IfrOp::Form) {
    return EFI_NOT_FOUND;
  }

  constexpr UINTN FirstCapacity = 512;
  constexpr UINTN Growth        = 128;

  Qz::PoolArray<StatementRecord *> Collected = Qz::PoolArray<StatementRecord *>::Zeroed(FirstCapacity);
  if (!Collected) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN      Appended = 0;
  EFI_STATUS Status   = EFI_SUCCESS;

  Qz::IfrOpcodeWalker Walker(Stream, false);
  Qz::IfrOpcode       Opcode;
  UINT8               Next = 0;
  while (Walker.Peek(Next) && Next != StreamMarker::FormEnd && Next != IfrOp::DisableIf) {
    UINTN Offset = Walker.Offset();
    if (!Walker.Next(Opcode)) {
      break;
    }
    if (Opcode.Code >= StatementOpcodeCount || (Opcode.Code > IfrOp::Time && Opcode.Code != IfrOp::OrderedList)) {
      continue;
    }
    QuestionOps *Ops = Table[Opcode.Code];
    if (Ops == nullptr || Ops->Create == nullptr) {
      continue;
    }
    StatementRecord *Statement = nullptr;
    Status                     = Ops->Create(&Statement, Form->Stream + Offset, Table);
    if (EFI_ERROR(Status) || Statement == nullptr) {
      continue;
    }
    Statement->Form       = Form;
    Collected[Appended++] = Statement;
    if (Appended == Collected.Count()) {
      auto Larger = Qz::PoolArray<StatementRecord *>::Zeroed(Collected.Count() + Growth);
      if (!Larger) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      CopyMem(Larger.Data(), Collected.Data(), Collected.Bytes());
      Collected = std::move(Larger);
    }
  }

  Form->StatementCount = static_cast<UINT32>(Appended);
  Form->Statements     = nullptr;
  if (Appended == 0) {
    return EFI_NOT_FOUND;
  }
  Form->Statements =
      static_cast<StatementRecord **>(AllocateCopyPool(Appended * sizeof(StatementRecord *), Collected.Data()));
  if (Form->Statements == nullptr) {
    Form->StatementCount = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  return Status;
}
