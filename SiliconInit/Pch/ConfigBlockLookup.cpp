// Walks the policy's table of config blocks. The table comes from the platform, so the walk stays inside the
// length that the table states for itself and never reads a block header that does not fit in it.
#include <ConfigBlockLookup.h>
#include <Cpp/Edk2Pei.h>

EFI_STATUS GetConfigBlock(const ConfigBlockTable *Table, const EFI_GUID &Guid, VOID **Block) {
  if (Table == nullptr || Block == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto  *Start  = reinterpret_cast<const UINT8 *>(Table);
  UINT32 Offset = sizeof(ConfigBlockTable);
  for (UINT32 Index = 0; Index < Table->BlockCount; Index++) {
    // The table length is read anew for every block: the platform may add blocks while the walk goes on.
    if (Offset + sizeof(ConfigBlockHeader) > Table->Length) {
      break;
    }
    auto *Header = reinterpret_cast<const ConfigBlockHeader *>(Start + Offset);
    // Blocks are packed, so the GUID need not be aligned: compare bytes.
    if (CompareMem(&Header->Guid, &Guid, sizeof(EFI_GUID)) == 0) {
      *Block = const_cast<ConfigBlockHeader *>(Header);
      return EFI_SUCCESS;
    }
    if (Header->Length == 0) {
      break;
    }
    Offset += Header->Length;
  }
  return EFI_NOT_FOUND;
}

ConfigBlockTable *LocateSiPreMemPolicy() {
  VOID *Policy = nullptr;
  if (EFI_ERROR(PeiServicesLocatePpi(&gSiPreMemPolicyPpiGuid, 0, nullptr, &Policy))) {
    return nullptr;
  }
  return static_cast<ConfigBlockTable *>(Policy);
}
