// The operations of every internal opcode of a form stream. An opcode with an empty record is known and makes no
// statement; an opcode without a record is unknown.
#include "Conditions.h"
#include "StatementKinds.h"

namespace {

QuestionOps Empty     = {};
QuestionOps Marker    = {MarkerCreate};
QuestionOps Subtitle  = {SubtitleCreate, SubtitleDestroy, nullptr, SubtitleRender};
QuestionOps Text      = {TextCreate, TextDestroy,           nullptr, TextRender, nullptr, nullptr, nullptr,
                         nullptr,    StatementGetQuestionId};
QuestionOps CheckBox  = {CheckBoxCreate, CheckBoxDestroy,  nullptr,          CheckBoxRender,        NoOperation,
                         NoOperation,    CheckBoxActivate, CheckBoxShowHelp, QuestionGetStorageInfo};
QuestionOps Option    = {OptionCreate,          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         StatementGetQuestionId};
QuestionOps Condition = {ConditionCreate,   ConditionDestroy,  nullptr,          ConditionEvaluate,
                         ConditionEvaluate, ConditionEvaluate, ConditionEvaluate};
QuestionOps Action    = {ActionCreate};
QuestionOps Ref       = {RefCreate,         RefDestroy,  nullptr,     RefRender,       RefRenderHighlighted,
                         RefRenderSelected, RefActivate, RefShowHelp, RefGetQuestionId};

QuestionOps Numeric = {NumericCreate,         NumericDestroy,  nullptr, NumericRender,         NumericRenderHighlighted,
                       NumericRenderSelected, NumericActivate, nullptr, QuestionGetStorageInfo};

QuestionOps OneOf = {OneOfCreate,         OneOfDestroy,  nullptr,       OneOfRender,        OneOfRenderHighlighted,
                     OneOfRenderSelected, OneOfActivate, OneOfShowHelp, OneOfGetStorageInfo};

QuestionOps OrderedList = {
    OrderedListCreate,         OrderedListDestroy,  nullptr, OrderedListRender,        OrderedListRenderHighlighted,
    OrderedListRenderSelected, OrderedListActivate, nullptr, OrderedListGetStorageInfo};

QuestionOps Date = {
    DateCreate,       DateTimeDestroy, nullptr, DateTimeRender,       DateTimeRenderHighlighted, DateTimeRenderSelected,
    DateTimeActivate, nullptr,         nullptr, DateTimeRenderFields, DateUpdateDaysInMonth};
QuestionOps Time = {
    TimeCreate,       DateTimeDestroy, nullptr, DateTimeRender,      DateTimeRenderHighlighted, DateTimeRenderSelected,
    DateTimeActivate, nullptr,         nullptr, DateTimeRenderFields};

OptionOps OptionText = {OptionLoadText};

} // namespace

QuestionOps *gQuestionOpsTable[StatementOpcodeCount] = {
    nullptr,      // 0x00
    &Marker,      // 0x01 FORM
    &Subtitle,    // 0x02
    &Text,        // 0x03
    &Empty,       // 0x04 IMAGE
    &OneOf,       // 0x05 ONE_OF
    &CheckBox,    // 0x06
    &Numeric,     // 0x07 NUMERIC
    &Empty,       // 0x08 PASSWORD
    &Option,      // 0x09 ONE_OF_OPTION
    &Condition,   // 0x0A SUPPRESS_IF
    &Marker,      // 0x0B end of form
    &Action,      // 0x0C
    &Marker,      // 0x0D
    &Marker,      // 0x0E
    &Ref,         // 0x0F
    &Marker,      // 0x10 end of a question scope
    &Empty,       // 0x11 INCONSISTENT_IF
    &Empty,       // 0x12 EQ_ID_VAL
    &Empty,       // 0x13 EQ_ID_ID
    &Empty,       // 0x14 EQ_ID_VAL_LIST
    &Empty,       // 0x15 AND
    &Empty,       // 0x16 OR
    &Empty,       // 0x17 NOT
    &Marker,      // 0x18 end of a condition scope
    &Condition,   // 0x19 GRAY_OUT_IF
    &Date,        // 0x1A DATE
    &Time,        // 0x1B TIME
    &Empty,       // 0x1C STRING
    &Empty,       // 0x1D REFRESH
    &Empty,       // 0x1E DISABLE_IF
    &Empty,       // 0x1F ANIMATION
    &Empty,       // 0x20 TO_LOWER
    &Empty,       // 0x21 TO_UPPER
    nullptr,      // 0x22
    &OrderedList, // 0x23 ORDERED_LIST
};

OptionOps *gOptionOpsTable[StatementOpcodeCount] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &OptionText,
};
