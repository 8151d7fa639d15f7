// The dialog gallery of the demonstration disk's loader (see DialogGallery.cpp).
#pragma once

#include "../Include/Scenario.h"

/// Shows the dialog that opt/qz/dialog names; FALSE without that scenario.
BOOLEAN RunDialogGallery();
