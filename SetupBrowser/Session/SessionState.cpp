// The session's state and the browser's texts, which every part of the session shares.
#include "Session.h"

CHAR16 gTextPlaceholder[] = {L'*', L'*', L'*', 0};

SessionState gSession = {};

BrowserTexts gBrowserTexts = {gTextPlaceholder, gTextPlaceholder, gTextPlaceholder, gTextPlaceholder,
                              gTextPlaceholder, gTextPlaceholder, gTextPlaceholder, gTextPlaceholder};
