// The pointer code's pick-id allocator, as far as the screen's own tests need it: a new id for every object.
#include "ScreenTestSupport.h"

namespace {

UINT32 mNextPickId = 1;

} // namespace

UINT32 AllocatePickId(VOID *Object) {
  return mNextPickId++;
}
