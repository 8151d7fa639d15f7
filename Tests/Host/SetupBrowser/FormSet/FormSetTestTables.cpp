// The operation tables that the form-set model calls into, as tests of the model alone need them: forms parse but
// have no layout (that belongs to the screen), and no opcode makes a statement unless a test puts one in.
#include "../../../../SetupBrowser/Include/FormSetModel.h"

const FormOperations gFormOps = {FormParse, FormNoOperation, nullptr};

QuestionOps *gQuestionOpsTable[StatementOpcodeCount] = {};
OptionOps   *gOptionOpsTable[StatementOpcodeCount]   = {};
