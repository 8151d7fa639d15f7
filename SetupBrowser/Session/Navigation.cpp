// Moving between the tabs. Tabs need not lie side by side among the form sets, and the current form set need not
// be a tab (a reference can lead to one that is not): the steps go through the tab list itself.
#include "Session.h"

FormSetRecord *NextTab(const FormSetRecord *Current, BOOLEAN Forward) {
  UINT16 Count = gFormSetModel.TabCount;
  if (Count == 0 || gFormSetModel.TabList == nullptr) {
    return nullptr;
  }
  for (UINT16 Position = 0; Position < Count; Position++) {
    if (gFormSetModel.TabList[Position] == Current) {
      UINT16 Next = Forward ? (Position + 1 < Count ? Position + 1 : 0) : (Position > 0 ? Position - 1 : Count - 1);
      return gFormSetModel.TabList[Next];
    }
  }
  return gFormSetModel.TabList[0];
}
