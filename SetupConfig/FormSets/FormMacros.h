// Building blocks of the setup forms. Every question carries its id explicitly, and the hidden questions that
// conditions test are written out, so that the ids stay where the other modules expect them.
#pragma once

// VFR, not C: keep the formatter away.
// clang-format off

#include <Guid/FactoryDataVariable.h>
#include <Guid/SetupFormSets.h>
#include <Guid/SetupVariable.h>
#include "FormVariables.h"

// A line of its own: a heading, or a blank line between groups.
#define HEADING(Text) subtitle text = STRING_TOKEN(Text);
#define BLANK         subtitle text = STRING_TOKEN(STR_EMPTY);

// A fixed line, and a prompt with a value that is filled in at run time.
#define NOTE(Text)         text help = STRING_TOKEN(STR_EMPTY), text = STRING_TOKEN(Text);
#define INFO(Prompt, Value) text help = STRING_TOKEN(STR_EMPTY), text = STRING_TOKEN(Prompt), text = STRING_TOKEN(Value);

// A link to another form; with a callback the browser asks the driver before it follows it.
#define GOTO(Id, Form, Prompt) goto Form, questionid = Id, prompt = STRING_TOKEN(Prompt), help = STRING_TOKEN(STR_EMPTY);
#define GOTO_CALLBACK(Id, Form, Prompt)                                                                                \
  goto Form, prompt = STRING_TOKEN(Prompt), help = STRING_TOKEN(STR_EMPTY), flags = INTERACTIVE, key = Id;

// An action line: selecting it calls back with its id.
#define ACTION(Id, Prompt) text help = STRING_TOKEN(STR_EMPTY), text = STRING_TOKEN(Prompt), flags = INTERACTIVE, key = Id;

#define CHECKBOX(Id, Field, Prompt, Flags)                                                                             \
  checkbox varid = Field, questionid = Id, prompt = STRING_TOKEN(Prompt), help = STRING_TOKEN(STR_EMPTY),             \
    flags = Flags, endcheckbox;
#define CHECKBOX_HELP(Id, Field, Prompt, Help, Flags)                                                                  \
  checkbox varid = Field, questionid = Id, prompt = STRING_TOKEN(Prompt), help = STRING_TOKEN(Help), flags = Flags,   \
    endcheckbox;

// One-of questions: OPTION and DEFAULT_OPTION take the value and its text.
#define ONE_OF(Id, Field, Prompt, Flags)                                                                               \
  oneof varid = Field, questionid = Id, prompt = STRING_TOKEN(Prompt), help = STRING_TOKEN(STR_EMPTY), flags = Flags,
#define ONE_OF_HELP(Id, Field, Prompt, Help, Flags)                                                                    \
  oneof varid = Field, questionid = Id, prompt = STRING_TOKEN(Prompt), help = STRING_TOKEN(Help), flags = Flags,
#define OPTION(Value, Text)         option text = STRING_TOKEN(Text), value = Value, flags = 0;
#define DEFAULT_OPTION(Value, Text) option text = STRING_TOKEN(Text), value = Value, flags = DEFAULT;
#define END_ONE_OF                  endoneof;

#define NUMERIC(Id, Field, Prompt, Help, Min, Max, Step, Default)                                                      \
  numeric varid = Field, questionid = Id, prompt = STRING_TOKEN(Prompt), help = STRING_TOKEN(Help), minimum = Min,    \
    maximum = Max, step = Step, default = Default, endnumeric;

// A hidden question that maps one byte (or word) of a variable, so that a condition can test it. Mirrors stand
// together at the end of a form set's last form, inside DISABLE_IF TRUE.
#define MIRROR(Id, Field)                                                                                              \
  numeric varid = Field, questionid = Id, prompt = STRING_TOKEN(0), help = STRING_TOKEN(0),                          \
    minimum = 0, maximum = 255, step = 0, endnumeric;
#define MIRROR16(Id, Field)                                                                                            \
  numeric varid = Field, questionid = Id, prompt = STRING_TOKEN(0), help = STRING_TOKEN(0),                          \
    minimum = 0, maximum = 65535, step = 0, endnumeric;

// Conditions on an answer. The browser evaluates EQ_ID_VAL, AND, OR and NOT only, so "below k" is spelt out.
#define IS(Field, Value) ideqval Field == Value
#define BELOW_1(Field)   (ideqval Field == 0)
#define BELOW_2(Field)   (BELOW_1(Field) OR ideqval Field == 1)
#define BELOW_3(Field)   (BELOW_2(Field) OR ideqval Field == 2)
#define BELOW_4(Field)   (BELOW_3(Field) OR ideqval Field == 3)
#define BELOW_5(Field)   (BELOW_4(Field) OR ideqval Field == 4)
#define BELOW_6(Field)   (BELOW_5(Field) OR ideqval Field == 5)
#define BELOW_7(Field)   (BELOW_6(Field) OR ideqval Field == 6)
#define BELOW_8(Field)   (BELOW_7(Field) OR ideqval Field == 7)
#define BELOW_9(Field)   (BELOW_8(Field) OR ideqval Field == 8)
#define BELOW_10(Field)  (BELOW_9(Field) OR ideqval Field == 9)
#define BELOW_11(Field)  (BELOW_10(Field) OR ideqval Field == 10)
// clang-format on
