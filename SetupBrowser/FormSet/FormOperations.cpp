// The operations every form shares: parse into statements, and lay out into the form's images or text rows.
#include "FormConversion.h"

const FormOperations gFormOps = {FormParse, FormNoOperation, FormLayout};
