// Conversion of forms packages into form streams: scope markers, dropped opcodes, the question index, and damaged
// packages from other drivers.
#include <gtest/gtest.h>

#include "IfrBuilder.h"

#include "../../../../SetupBrowser/FormSet/FormConversion.h"

#include <memory>
#include <string>

using IfrTest::Bytes;
using IfrTest::Ifr;

namespace {

// Runs ConvertFormOpcodes over packages assembled with Ifr and compares the streams, question
// index, varstore reports and status that come out. Convert wraps form opcodes into a package;
// ConvertPackage supplies the work arrays, copies the output into a Conversion, frees the streams
// and checks the rules that hold for any run. Codes then reduces a stream to its opcode codes, so
// that tests can compare short lists. The varstore visitor reaches its result through a global
// pointer, so two conversions must not overlap.
struct ConvertedForm {
  UINT16 FormId;
  Bytes  Stream;
};

// Holds copies, so it stays valid after the streams and work arrays of the run are gone.
struct Conversion {
  EFI_STATUS                      Status = EFI_SUCCESS;
  std::vector<ConvertedForm>      Forms;
  std::vector<QuestionIndexEntry> Questions;
  // The converter's own counter, kept apart from Questions.size() so that a test can compare the
  // two.
  UINT16                          QuestionCount = 0;
  std::vector<UINT16>             VarStoreIds;
};

// Set only while ConvertFormOpcodes runs; RecordVarStore dereferences it without a check.
Conversion *gVisiting = nullptr;

VOID RecordVarStore(FormSetRecord *, const Qz::IfrOpcode &VarStore) {
  UINT16 Id = 0;
  // The varstore id follows the two-byte opcode header and the 16-byte GUID.
  VarStore.Read(18, Id);
  gVisiting->VarStoreIds.push_back(Id);
}

Conversion ConvertPackage(const Bytes &Package, UINT16 Capacity = MaxFormsPerFormSet) {
  Conversion      Result;
  FormSetRecord   FormSet = {};
  // make_unique zeroes both arrays. The checks below rely on it: an untouched form has a null
  // Stream, and a free slot has question id 0.
  auto            Work    = std::make_unique<FormRecord[]>(Capacity);
  auto            Slots   = std::make_unique<QuestionIndexEntry[]>(QuestionSlotCount);
  QuestionScratch Scratch = {Slots.get(), 0};
  // The converter must overwrite this on failure too: the loop below runs up to Count, and a
  // failed run is expected to report 0.
  UINT16          Count   = 0xFFFF;
  gVisiting               = &Result;
  Result.Status = ConvertFormOpcodes(&FormSet, Qz::ByteSpan(Package.data(), Package.size()), Work.get(), Capacity,
                                     &Count, &Scratch, RecordVarStore);
  gVisiting     = nullptr;
  for (UINT16 Index = 0; Index < Count; ++Index) {
    FormRecord &Form = Work[Index];
    EXPECT_EQ(Form.FormSet, &FormSet);
    // The stream is pool memory that passes to the caller, so it is copied first and then freed.
    Result.Forms.push_back({Form.FormId, Bytes(Form.Stream, Form.Stream + Form.StreamLength)});
    FreePool(Form.Stream);
  }
  if (EFI_ERROR(Result.Status)) {
    EXPECT_EQ(Count, 0);
    for (UINT16 Index = 0; Index < Capacity; ++Index) {
      EXPECT_EQ(Work[Index].Stream, nullptr) << "a failed conversion leaves no stream";
    }
  }
  // Walking the slots lists questions in slot order, not package order: 0x20 comes out before 0x30
  // even where the package declares it later.
  for (UINTN Slot = 0; Slot < QuestionSlotCount; ++Slot) {
    if (Slots[Slot].QuestionId != 0) {
      Result.Questions.push_back(Slots[Slot]);
    }
  }
  Result.QuestionCount = Scratch.Count;
  return Result;
}

Conversion Convert(UINT16 Class, const Ifr &Forms, UINT16 Capacity = MaxFormsPerFormSet) {
  return ConvertPackage(IfrTest::FormSetAround(Class, Forms).FormsPackage(), Capacity);
}

/// The opcode codes of a stream up to its end marker, which must be its last byte.
std::vector<UINT8> Codes(const Bytes &Stream) {
  std::vector<UINT8> Result;
  UINTN              Offset = 0;
  while (Offset < Stream.size()) {
    Result.push_back(Stream[Offset]);
    // The end marker is a single byte without a length, so it is tested before the length is read.
    // The other markers carry a length and are stepped over like opcodes.
    if (Stream[Offset] == StreamMarker::FormEnd) {
      EXPECT_EQ(Offset + 1, Stream.size()) << "the end marker is the stream's last byte";
      break;
    }
    // Bit 7 of the length byte is the scope flag: 0x86 means a six-byte opcode that opens a scope.
    Offset += Stream[Offset + 1] & 0x7F;
  }
  return Result;
}

constexpr UINT8 Q = StreamMarker::QuestionEnd;
constexpr UINT8 C = StreamMarker::ConditionEnd;
constexpr UINT8 E = StreamMarker::FormEnd;

} // namespace

// An END carries no hint of what it closes, so the converter has to track open scopes. In the
// first case the first END closes the check box and becomes Q, the second closes the SUPPRESS_IF
// and becomes C. Numeric, subtitle and expression scopes close without a marker.
TEST(FormConversion, EndsBecomeTheMarkersOfTheScopesTheyClose) {
  struct Case {
    const char        *Name;
    Ifr                Body;
    std::vector<UINT8> Expected;
  };
  Case Cases[] = {
      {"suppress-if around a check box",
       Ifr().SuppressIf().EqIdVal(1, 1).CheckBox(2, 1, 0).End().End(),
       {0x0A, 0x12, 0x06, Q, C}},
      {"numeric keeps its default and writes no marker", Ifr().Numeric(3, 1, 0).Default(7).End(), {0x07, 0x5B}},
      {"date and time inside one gray-out-if stay inside it",
       Ifr().GrayOutIf().EqIdVal(1, 1).Date(4, 0, 0).Default(1).End().Time(5, 0, 0).End().End(),
       {0x19, 0x12, 0x1A, 0x5B, Q, 0x1B, Q, C}},
      {"one-of with options", Ifr().OneOf(6, 1, 1).Option(20, 0).Option(21, 1).End(), {0x05, 0x09, 0x09, Q}},
      {"one-of without a scope is closed at once", Ifr().OneOf(6, 1, 1, false).Text(30), {0x05, Q, 0x03}},
      {"unscoped check box and numeric need no END",
       Ifr().CheckBox(2, 1, 0, false).Numeric(3, 1, 2, false).Text(30),
       {0x06, 0x07, 0x03}},
      {"subtitle scope writes nothing", Ifr().Subtitle(40).End().Text(30), {0x02, 0x03}},
      {"compound expression scope writes nothing",
       Ifr().SuppressIf().Op(0x12, true, {1, 0, 1, 0}).EqIdVal(2, 0).Or().End().Text(30).End(),
       {0x0A, 0x12, 0x12, 0x16, 0x03, C}},
  };
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    Ifr Forms;
    Forms.Form(1).Append(Test.Body).End();
    Conversion Result = Convert(0xC1, Forms);
    ASSERT_EQ(Result.Status, EFI_SUCCESS);
    ASSERT_EQ(Result.Forms.size(), 1U);
    // Every body sits inside form 1, so the FORM opcode in front and the end marker behind are
    // added here and left out of the table.
    std::vector<UINT8> Expected = {0x01};
    Expected.insert(Expected.end(), Test.Expected.begin(), Test.Expected.end());
    Expected.push_back(E);
    EXPECT_EQ(Codes(Result.Forms[0].Stream), Expected);
  }
}

TEST(FormConversion, OpcodesTheBrowserDoesNotShowAreDroppedWithTheirScope) {
  // STRING, PASSWORD and the checks that share their numbers with the stream markers (NO_SUBMIT_IF 0x10, RULE
  // 0x18, LOCKED 0x0B) must never reach a stream, nor anything inside them.
  Ifr Forms;
  Forms.Form(1)
      .Question(0x1C, 7, 1, 0, {0, 0, 8, 0}, true)
      .Default(1)
      .Op(0x11, true, {1, 0})
      .EqIdVal(7, 0)
      .End()
      .End()
      .CheckBox(2, 1, 0)
      .Op(0x10, true, {1, 0})
      .True()
      .End()
      .Op(0x0B, false)
      .End()
      .Op(0x18, true, {1})
      .False()
      .End()
      .Question(0x08, 8, 1, 4, {0, 0, 0, 0, 0}, false)
      .Text(30)
      .End();
  Conversion Result = Convert(0xC1, Forms);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  ASSERT_EQ(Result.Forms.size(), 1U);
  // The check box's own END still becomes Q although a whole NO_SUBMIT_IF scope was dropped inside
  // it. Dropped scopes must therefore be tracked as well, or their ENDs would be taken for the
  // check box's.
  EXPECT_EQ(Codes(Result.Forms[0].Stream), (std::vector<UINT8>{0x01, 0x06, Q, 0x03, E}));
}

TEST(FormConversion, FormLevelRulesAndForms) {
  // A SUPPRESS_IF around a whole form does nothing; a DISABLE_IF ends its form's stream, but the questions after
  // it are still indexed; forms keep their package order.
  Ifr Forms;
  Forms.SuppressIf().True().Form(1).Text(30).End().End();
  Forms.Form(2).CheckBox(2, 1, 0).End().DisableIf().True().Numeric(3, 1, 2).End().End().CheckBox(4, 1, 4).End().End();
  Forms.Form(3).Text(31).End();
  Conversion Result = Convert(0xC1, Forms);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  ASSERT_EQ(Result.Forms.size(), 3U);
  EXPECT_EQ(Result.Forms[0].FormId, 1);
  EXPECT_EQ(Codes(Result.Forms[0].Stream), (std::vector<UINT8>{0x01, 0x03, E}));
  EXPECT_EQ(Result.Forms[1].FormId, 2);
  // The DISABLE_IF, its TRUE and the numeric inside it are copied; the END of the DISABLE_IF then
  // finishes the stream. Check box 4 comes after that and is found only in the index.
  EXPECT_EQ(Codes(Result.Forms[1].Stream), (std::vector<UINT8>{0x01, 0x06, Q, 0x1E, 0x46, 0x07, E}));
  EXPECT_EQ(Result.Forms[2].FormId, 3);
  EXPECT_EQ(Codes(Result.Forms[2].Stream), (std::vector<UINT8>{0x01, 0x03, E}));
  ASSERT_EQ(Result.Questions.size(), 3U);
  EXPECT_EQ(Result.Questions[2].QuestionId, 4);
}

TEST(FormConversion, FormsBeyondTheLimitAreLeftOut) {
  Ifr Forms;
  for (UINT16 Id = 1; Id <= 3; ++Id) {
    Forms.Form(Id).CheckBox(Id, 1, Id).End().End();
  }
  // There are records for two forms only, so the third is skipped; that is not an error.
  Conversion Result = Convert(0xC1, Forms, 2);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  ASSERT_EQ(Result.Forms.size(), 2U);
  EXPECT_EQ(Result.Forms[1].FormId, 2);
  EXPECT_EQ(Result.Questions.size(), 3U) << "questions of a left-out form are still indexed";
}

TEST(FormConversion, QuestionIndexRecordsWhereEachAnswerLies) {
  Ifr Forms;
  Forms.Form(1)
      .OneOf(0x10, 2, 5)
      .Option(20, 1)
      .End()
      .Numeric(0x30, 2, 8, true, 0x12)
      .End()
      .Time(0x20, 3, 1)
      .End()
      .CheckBox(0xFFFF, 2, 9)
      .End()
      .Question(0x0F, 0x40, 0, 0, {}, false) // a 13-byte REF: no FormId, but a whole question header
      .Question(0x06, 0x50, 2, 0, {}, false, 0)
      .End();
  Conversion Result = Convert(0xC1, Forms);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  // Six questions are declared but five indexed: the one with id 0xFFFF is left out.
  ASSERT_EQ(Result.Questions.size(), 5U);
  auto Is = [](const QuestionIndexEntry &Entry, UINT16 Id, UINT16 Store, UINT16 Offset, UINT8 TypeFlags) {
    return Entry.QuestionId == Id && Entry.VarStoreId == Store && Entry.VarOffset == Offset && Entry.Zero == 0 &&
           Entry.TypeFlags == TypeFlags;
  };
  EXPECT_TRUE(Is(Result.Questions[0], 0x10, 2, 5, 0)) << "ONE_OF has no type flags";
  EXPECT_TRUE(Is(Result.Questions[1], 0x20, 3, 1, 0));
  EXPECT_TRUE(Is(Result.Questions[2], 0x30, 2, 8, 0x12)) << "NUMERIC keeps its own flags byte";
  EXPECT_TRUE(Is(Result.Questions[3], 0x40, 0, 0, 0));
  EXPECT_TRUE(Is(Result.Questions[4], 0x50, 2, 0, 0));
  EXPECT_EQ(Result.QuestionCount, 5);
}

TEST(FormConversion, EveryVarStoreIsReportedAndNotCopied) {
  Ifr Forms;
  Forms.VarStore(1, 16, "First").VarStore(2, 4, "Second").Form(1).Text(30).End();
  Conversion Result = Convert(0xC1, Forms);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.VarStoreIds, (std::vector<UINT16>{1, 2}));
  EXPECT_EQ(Codes(Result.Forms[0].Stream), (std::vector<UINT8>{0x01, 0x03, E}));
}

TEST(FormConversion, DamagedPackagesFailWithoutStreams) {
  Ifr Good;
  Good.Form(1).CheckBox(2, 1, 0).End().End();
  Bytes Whole = IfrTest::FormSetAround(0xC1, Good).FormsPackage();

  auto Truncated = Whole;
  Truncated.resize(Whole.size() - 3);
  UINT32 Length = static_cast<UINT32>(Truncated.size());
  // The package length is a 24-bit field and the fourth header byte holds the package type, so
  // only three bytes are overwritten.
  CopyMem(Truncated.data(), &Length, 3); // the header agrees with the bytes; the last opcode does not fit

  auto WithOpcode = [](const Ifr &Body) { return IfrTest::FormSetAround(0xC1, Body).FormsPackage(); };
  Ifr  NeverCloses;
  NeverCloses.Form(1).SuppressIf().True().Text(30);
  Ifr LengthOne;
  // The opcode header alone takes two bytes, so a length of 1 can never be valid.
  LengthOne.Form(1).Raw({0x03, 0x01}).End();
  Ifr EndWithoutScope;
  // Only the form and the form set around it are open, so the third END has nothing left to close.
  EndWithoutScope.Form(1).End().End().End();
  Ifr TooDeep;
  TooDeep.Form(1);
  for (int Level = 0; Level < 200; ++Level) {
    TooDeep.SuppressIf();
  }
  Ifr OpenBeforeZero;
  // A zero length ends the package only once all scopes are closed; here the form is still open,
  // so it counts as damage.
  OpenBeforeZero.Form(1).Raw({0x03, 0x00, 0x00, 0x00});
  Ifr ShortForm;
  // The opcode holds the form id but not the two bytes of the title that should follow.
  ShortForm.Op(0x01, true, {1, 0}).End();
  Ifr FormWithoutScope; // found by the forms-package fuzz target: it was counted as a form without a stream
  FormWithoutScope.Op(0x01, false, {1, 0, 2, 0}).Text(30);

  struct Case {
    const char *Name;
    Bytes       Package;
  } Cases[] = {
      {"last opcode passes the end", Truncated},
      {"scope that never closes", WithOpcode(NeverCloses)},
      {"opcode length 1", WithOpcode(LengthOne)},
      {"END without an open scope", WithOpcode(EndWithoutScope)},
      {"nesting beyond the limit", WithOpcode(TooDeep)},
      {"zero length while a scope is open", WithOpcode(OpenBeforeZero)},
      {"FORM too short for its title", WithOpcode(ShortForm)},
      {"FORM that opens no scope", WithOpcode(FormWithoutScope)},
      {"package shorter than its header", Bytes{2, 0, 0}},
  };
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    // ConvertPackage also checks that a failed run reports no forms and leaves no stream. In
    // several cases form 1 has already begun when the damage is met, so its stream must be
    // released on the way out.
    Conversion Result = ConvertPackage(Test.Package);
    EXPECT_EQ(Result.Status, EFI_VOLUME_CORRUPTED);
    EXPECT_TRUE(Result.Forms.empty());
  }
}

TEST(FormConversion, ZeroLengthAfterTheLastOpcodeEndsThePackage) {
  Ifr Forms;
  Forms.Form(1).Text(30).End();
  Ifr Padded = IfrTest::FormSetAround(0xC1, Forms);
  // By now every scope is closed, so the first zero length is read as padding and the conversion
  // succeeds.
  Padded.Raw({0, 0, 0, 0, 0, 0});
  Conversion Result = ConvertPackage(Padded.FormsPackage());
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.Forms.size(), 1U);
}
