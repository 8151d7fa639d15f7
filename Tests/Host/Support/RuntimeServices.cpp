// gRT for host tests: a variable store with the firmware's size and attribute rules, whose writes can be made to
// fail. Other runtime services are left NULL.
#include "Host.h"
#include "HostInternal.h"

#include <cstring>
#include <map>
#include <tuple>

namespace {

// Keeps variables in gStore, a map ordered by vendor GUID and then name, and serves them through
// the three functions that MakeRuntimeServices puts in the table behind gRT. Code under test goes
// through that table and meets its argument, size and attribute checks, while a test uses the
// functions in Variables, which reach the same state directly. gReads counts GetVariable calls per
// variable and gWriteFault overrides SetVariable; ResetVariables clears all of this.
struct Key {
  std::u16string Name;
  EFI_GUID       Guid;
  bool           operator<(const Key &Other) const {
              int Order = std::memcmp(&Guid, &Other.Guid, sizeof(EFI_GUID));
              return Order != 0 ? Order < 0 : Name < Other.Name;
  }
};

struct Value {
  UINT32             Attributes;
  std::vector<UINT8> Bytes;
};

std::map<Key, Value>    gStore;
std::map<Key, unsigned> gReads;
EFI_STATUS              gWriteFault = EFI_SUCCESS;

Key KeyOf(const CHAR16 *Name, const EFI_GUID *Guid) {
  return {std::u16string(reinterpret_cast<const char16_t *>(Name)), *Guid};
}

EFI_STATUS EFIAPI GetVariable(IN CHAR16 *Name, IN EFI_GUID *Guid, OUT UINT32 *Attributes OPTIONAL,
                              IN OUT UINTN *DataSize, OUT VOID *Data OPTIONAL) {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr || Name[0] == 0) {
    return EFI_INVALID_PARAMETER;
  }
  Key Wanted = KeyOf(Name, Guid);
  // Counted before the search, so asking for a missing variable counts too, and a size query
  // followed by the real read counts as two.
  gReads[Wanted]++;
  auto Found = gStore.find(Wanted);
  if (Found == gStore.end()) {
    return EFI_NOT_FOUND;
  }
  const auto &Bytes = Found->second.Bytes;
  // This check comes before the one on Data, so a caller can pass a size of 0 and no buffer to
  // learn the size of a non-empty variable.
  if (*DataSize < Bytes.size()) {
    *DataSize = Bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Data, Bytes.data(), Bytes.size());
  *DataSize = Bytes.size();
  if (Attributes != nullptr) {
    *Attributes = Found->second.Attributes;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetNextVariableName(IN OUT UINTN *NameSize, IN OUT CHAR16 *Name, IN OUT EFI_GUID *Guid) {
  if (NameSize == nullptr || Name == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Next = gStore.begin();
  // An empty name starts the walk. Any other name must still be in the store, so deleting the
  // variable just returned makes the next call fail.
  if (Name[0] != 0) {
    auto Current = gStore.find(KeyOf(Name, Guid));
    if (Current == gStore.end()) {
      return EFI_INVALID_PARAMETER;
    }
    Next = std::next(Current);
  }
  if (Next == gStore.end()) {
    return EFI_NOT_FOUND;
  }
  // In bytes, with the terminator: a four-character name needs (4 + 1) * 2 = 10.
  UINTN Needed = (Next->first.Name.size() + 1) * sizeof(CHAR16);
  if (*NameSize < Needed) {
    *NameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Name, Next->first.Name.c_str(), Needed);
  *Guid     = Next->first.Guid;
  *NameSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetVariable(IN CHAR16 *Name, IN EFI_GUID *Guid, IN UINT32 Attributes, IN UINTN DataSize,
                              IN VOID *Data) {
  if (Name == nullptr || Guid == nullptr || Name[0] == 0 || (DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0 && (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Bad arguments are reported ahead of the injected fault. With a fault set, nothing below runs,
  // so deletions fail too and the store stays as it was.
  if (EFI_ERROR(gWriteFault)) {
    return gWriteFault;
  }
  Key  Target = KeyOf(Name, Guid);
  auto Found  = gStore.find(Target);
  // Deletion is settled before the attribute comparison, so it need not name the attributes the
  // variable was stored with.
  if (DataSize == 0 || (Attributes & (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)) == 0) {
    if (Found == gStore.end()) {
      return EFI_NOT_FOUND;
    }
    gStore.erase(Found);
    return EFI_SUCCESS;
  }
  if (Found != gStore.end() && Found->second.Attributes != Attributes) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Bytes    = static_cast<const UINT8 *>(Data);
  gStore[Target] = {Attributes, std::vector<UINT8>(Bytes, Bytes + DataSize)};
  return EFI_SUCCESS;
}

EFI_RUNTIME_SERVICES MakeRuntimeServices() {
  EFI_RUNTIME_SERVICES Services{};
  Services.Hdr.Signature       = EFI_RUNTIME_SERVICES_SIGNATURE;
  Services.Hdr.Revision        = EFI_2_70_SYSTEM_TABLE_REVISION;
  Services.Hdr.HeaderSize      = sizeof(EFI_RUNTIME_SERVICES);
  Services.GetVariable         = GetVariable;
  Services.GetNextVariableName = GetNextVariableName;
  Services.SetVariable         = SetVariable;
  return Services;
}

EFI_RUNTIME_SERVICES mRuntimeServices = MakeRuntimeServices();

} // namespace

extern "C" {
EFI_RUNTIME_SERVICES *gRT = &mRuntimeServices;
}

namespace Qz::Host {

void ResetVariables() {
  gStore.clear();
  gReads.clear();
  gWriteFault      = EFI_SUCCESS;
  // Rebuilding the table in place undoes any service pointer a test replaced, and the table keeps
  // its address.
  mRuntimeServices = MakeRuntimeServices();
}

namespace Variables {

// Skips the rules of SetVariable: it ignores gWriteFault, replaces attributes freely and can store
// a variable with no bytes.
void Set(const std::u16string &Name, const EFI_GUID &Guid, std::vector<UINT8> Bytes, UINT32 Attributes) {
  gStore[{Name, Guid}] = {Attributes, std::move(Bytes)};
}

std::optional<std::vector<UINT8>> Get(const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = gStore.find({Name, Guid});
  if (Found == gStore.end()) {
    return std::nullopt;
  }
  return Found->second.Bytes;
}

std::optional<UINT32> AttributesOf(const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = gStore.find({Name, Guid});
  if (Found == gStore.end()) {
    return std::nullopt;
  }
  return Found->second.Attributes;
}

void FailWrites(EFI_STATUS Status) {
  gWriteFault = Status;
}

// Get and AttributesOf do not add to this count.
unsigned Reads(const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = gReads.find({Name, Guid});
  return Found != gReads.end() ? Found->second : 0;
}

} // namespace Variables
} // namespace Qz::Host
