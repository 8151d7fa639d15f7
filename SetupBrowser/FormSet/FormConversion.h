// Turning a UEFI forms package into the browser's form streams and question index. Nothing here touches the HII
// database: the caller hands in the package bytes and is told about each varstore.
#pragma once

#include <Cpp/IfrWalker.h>

#include "../Include/FormSetModel.h"

/// The UEFI opcodes the conversion gives meaning to.
namespace IfrOp {
constexpr UINT8 Form           = 0x01;
constexpr UINT8 Subtitle       = 0x02;
constexpr UINT8 Text           = 0x03;
constexpr UINT8 Image          = 0x04;
constexpr UINT8 OneOf          = 0x05;
constexpr UINT8 CheckBox       = 0x06;
constexpr UINT8 Numeric        = 0x07;
constexpr UINT8 Password       = 0x08;
constexpr UINT8 OneOfOption    = 0x09;
constexpr UINT8 SuppressIf     = 0x0A;
constexpr UINT8 Locked         = 0x0B;
constexpr UINT8 Action         = 0x0C;
constexpr UINT8 ResetButton    = 0x0D;
constexpr UINT8 FormSet        = 0x0E;
constexpr UINT8 Ref            = 0x0F;
constexpr UINT8 NoSubmitIf     = 0x10;
constexpr UINT8 InconsistentIf = 0x11;
constexpr UINT8 EqIdVal        = 0x12;
constexpr UINT8 EqIdId         = 0x13;
constexpr UINT8 EqIdValList    = 0x14;
constexpr UINT8 And            = 0x15;
constexpr UINT8 Or             = 0x16;
constexpr UINT8 Not            = 0x17;
constexpr UINT8 Rule           = 0x18;
constexpr UINT8 GrayOutIf      = 0x19;
constexpr UINT8 Date           = 0x1A;
constexpr UINT8 Time           = 0x1B;
constexpr UINT8 String         = 0x1C;
constexpr UINT8 Refresh        = 0x1D;
constexpr UINT8 DisableIf      = 0x1E;
constexpr UINT8 OrderedList    = 0x23;
constexpr UINT8 VarStore       = 0x24;
constexpr UINT8 End            = 0x29;
constexpr UINT8 True           = 0x46;
constexpr UINT8 False          = 0x47;
constexpr UINT8 Default        = 0x5B;
constexpr UINT8 DefaultStore   = 0x5C;
constexpr UINT8 Guid           = 0x5F;
constexpr UINT8 ModalTag       = 0x61;
constexpr UINT8 RefreshId      = 0x62;
constexpr UINT8 WarningIf      = 0x63;
} // namespace IfrOp

/// Byte offsets shared by every question opcode: the statement header, then the question header.
namespace QuestionField {
constexpr UINTN Prompt     = 2;
constexpr UINTN Help       = 4;
constexpr UINTN QuestionId = 6;
constexpr UINTN VarStoreId = 8;
constexpr UINTN VarOffset  = 10;
constexpr UINTN Flags      = 12;
constexpr UINTN HeaderEnd  = 13; ///< the first byte after the question header
} // namespace QuestionField

/// True for the opcodes that carry a question header and enter the question index.
bool IsQuestionOpcode(UINT8 OpCode);

/// The statement and question headers that every question opcode starts with.
struct QuestionHeader {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
  UINT16        QuestionId;
  UINT16        VarStoreId;
  UINT16        VarOffset;
  UINT8         Flags;
};

/// Reads the headers of a question opcode; false when the opcode is too short to hold them.
inline bool ReadQuestionHeader(const Qz::IfrOpcode &Opcode, QuestionHeader &Header) {
  return Opcode.Read(QuestionField::Prompt, Header.Prompt) && Opcode.Read(QuestionField::Help, Header.Help) &&
         Opcode.Read(QuestionField::QuestionId, Header.QuestionId) &&
         Opcode.Read(QuestionField::VarStoreId, Header.VarStoreId) &&
         Opcode.Read(QuestionField::VarOffset, Header.VarOffset) && Opcode.Read(QuestionField::Flags, Header.Flags);
}

/// The scratch question table of one form set under conversion.
struct QuestionScratch {
  QuestionIndexEntry *Slots; ///< QuestionSlotCount entries, indexed by QuestionId
  UINT16              Count;
};

/// Told about every VARSTORE opcode of the package, in package order.
using VarStoreVisitor = VOID (*)(FormSetRecord *FormSet, const Qz::IfrOpcode &VarStore);

/// Converts the opcodes of a forms package (Package: the whole package, header included) into at most Capacity
/// form streams in Work, records every question in Questions and reports every varstore. Damaged bytes (a length
/// that does not fit, an END without a scope, a scope left open) fail with EFI_VOLUME_CORRUPTED and leave no
/// streams behind.
EFI_STATUS ConvertFormOpcodes(FormSetRecord *FormSet, Qz::ByteSpan Package, FormRecord *Work, UINT16 Capacity,
                              UINT16 *FormCount, QuestionScratch *Questions, VarStoreVisitor VisitVarStore);

/// The bytes of one opcode of a form stream (never the final end marker, which has no length byte).
inline Qz::IfrOpcode StreamOpcode(CONST UINT8 *OpCode) {
  Qz::IfrOpcode Result;
  Result.Code  = OpCode[0];
  Result.Scope = (OpCode[1] & Qz::IfrOpcode::ScopeBit) != 0;
  Result.Bytes = Qz::ByteSpan(OpCode, OpCode[1] & Qz::IfrOpcode::LengthMask);
  return Result;
}

/// Walks a form's statements: calls Create for each opcode that makes one, and stops at the form's end or at
/// DISABLE_IF. Exposed for the host tests with their own operation tables.
EFI_STATUS ParseFormStatements(FormRecord *Form, QuestionOps **Table);

/// Registers a VARSTORE opcode met while converting a form set's package (its status only matters to tests).
VOID VisitVarStoreOpcode(FormSetRecord *FormSet, const Qz::IfrOpcode &VarStore);
