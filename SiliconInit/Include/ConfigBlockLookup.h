// Finding the config blocks of the pre-memory silicon policy.
#pragma once

#include <Ppi/SiPreMemPolicy.h>

/// The first block of Table whose GUID is Guid; EFI_NOT_FOUND when there is none.
EFI_STATUS GetConfigBlock(const ConfigBlockTable *Table, const EFI_GUID &Guid, VOID **Block);

/// The installed pre-memory policy, or nullptr.
ConfigBlockTable *LocateSiPreMemPolicy();

/// The block of type T with the given GUID, or nullptr when Table is nullptr or has no such block.
template <class T>
T *FindConfigBlock(const ConfigBlockTable *Table, const EFI_GUID &Guid) {
  VOID *Block = nullptr;
  if (Table == nullptr || EFI_ERROR(GetConfigBlock(Table, Guid, &Block))) {
    return nullptr;
  }
  return static_cast<T *>(Block);
}
