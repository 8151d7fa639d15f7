// The statement tables that the form-set model calls into, as tests of the model alone need them: no opcode makes
// a statement unless a test puts one in.
#include "../../../../SetupBrowser/Include/FormSetModel.h"

QuestionOps *gQuestionOpsTable[StatementOpcodeCount] = {};
OptionOps   *gOptionOpsTable[StatementOpcodeCount]   = {};
