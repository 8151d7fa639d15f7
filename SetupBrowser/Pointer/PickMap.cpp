// The pick map: every clickable thing paints (id << 8) | flags into the screen's pick image, and the map turns the
// id back into the object. Three levels of 256 pointers each, pages allocated as the ids reach them; ids are never
// reused during the boot, so an entry stays valid as long as its object.
#include "../Include/BrowserPointer.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace {

constexpr UINT32 PageEntries = 256;
constexpr UINT32 LastPickId  = 0xFFFFFF;

struct ObjectPage {
  VOID *Objects[PageEntries];
};
struct MiddlePage {
  ObjectPage *Pages[PageEntries];
};
struct RootPage {
  MiddlePage *Pages[PageEntries];
};
static_assert(sizeof(ObjectPage) == 8 * PageEntries || sizeof(VOID *) != 8);

RootPage *mRoot   = nullptr;
UINT32    mNextId = 1;

/// The entry of Id, allocating the pages on its way when Allocate is set; NULL when a page is missing.
VOID **EntryOf(UINT32 Id, BOOLEAN Allocate) {
  if (mRoot == nullptr) {
    if (!Allocate || (mRoot = static_cast<RootPage *>(AllocateZeroPool(sizeof(RootPage)))) == nullptr) {
      return nullptr;
    }
  }
  MiddlePage *&Middle = mRoot->Pages[(Id >> 16) & 0xFF];
  if (Middle == nullptr) {
    if (!Allocate || (Middle = static_cast<MiddlePage *>(AllocateZeroPool(sizeof(MiddlePage)))) == nullptr) {
      return nullptr;
    }
  }
  ObjectPage *&Page = Middle->Pages[(Id >> 8) & 0xFF];
  if (Page == nullptr) {
    if (!Allocate || (Page = static_cast<ObjectPage *>(AllocateZeroPool(sizeof(ObjectPage)))) == nullptr) {
      return nullptr;
    }
  }
  return &Page->Objects[Id & 0xFF];
}

} // namespace

UINT32 AllocatePickId(VOID *Object) {
  if (mNextId > LastPickId) {
    return 0; // every id of the boot is taken
  }
  VOID **Entry = EntryOf(mNextId, TRUE);
  if (Entry == nullptr) {
    // Without its page the id could not be found again. Hand out nothing and try the same id next time: a pick
    // value of id 0 picks nothing.
    return 0;
  }
  *Entry = Object;
  return mNextId++;
}

VOID *PickObject(UINT32 PickValue) {
  if ((PickValue & PickKindMask) == 0) {
    return nullptr;
  }
  UINT32 Id = PickValue >> 8;
  if (Id == 0) {
    return nullptr;
  }
  VOID **Entry = EntryOf(Id, FALSE);
  return Entry != nullptr ? *Entry : nullptr;
}

UINT32 PickValueAt(const UiImage *PickScreen, UINT64 X, UINT64 Y) {
  if (PickScreen == nullptr || PickScreen->Pixels == nullptr || X >= PickScreen->Width || Y >= PickScreen->Height) {
    return 0;
  }
  return PixelValue(PixelAt(*PickScreen, static_cast<UINT32>(Y), static_cast<UINT32>(X)));
}

EFI_STATUS FillPickRect(UiImage *Pick, UINT32 X, UINT32 Y, UINT32 Width, UINT32 Height) {
  if (Pick == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gBrowserTextMode) {
    return EFI_SUCCESS;
  }
  return FillImageRect(Pick, Y, X, Height, Width, 0);
}

VOID ForgetPickMap() {
  if (mRoot != nullptr) {
    for (MiddlePage *Middle : mRoot->Pages) {
      if (Middle == nullptr) {
        continue;
      }
      for (ObjectPage *Page : Middle->Pages) {
        if (Page != nullptr) {
          FreePool(Page);
        }
      }
      FreePool(Middle);
    }
    FreePool(mRoot);
  }
  mRoot   = nullptr;
  mNextId = 1;
}
