// Boot-services helpers: handle buffers as ranges and size-checked variable reads.
#pragma once

#include <Cpp/Edk2Dxe.h>
#include <Cpp/Pool.h>

namespace Qz {

/// The handles that carry a protocol, from LocateHandleBuffer; the buffer is freed with the range.
class HandleRange {
public:
  HandleRange() = default;
  explicit HandleRange(const EFI_GUID &Protocol) {
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = nullptr;
    mStatus = gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&Protocol), nullptr, &Count, &Handles);
    if (!EFI_ERROR(mStatus)) {
      mHandles = PoolArray<EFI_HANDLE>(Handles, Count);
    }
  }

  EFI_STATUS  Status() const { return mStatus; }
  UINTN       Count() const { return mHandles.Count(); }
  EFI_HANDLE *begin() const { return mHandles.begin(); }
  EFI_HANDLE *end() const { return mHandles.end(); }
  EFI_HANDLE  operator[](UINTN Index) const { return mHandles[Index]; }

private:
  PoolArray<EFI_HANDLE> mHandles;
  EFI_STATUS            mStatus = EFI_NOT_FOUND;
};

inline HandleRange HandlesWith(const EFI_GUID &Protocol) {
  return HandleRange(Protocol);
}

/// A variable's contents in pool memory, with its size and attributes.
struct VariableBytes {
  PoolArray<UINT8> Bytes;
  UINT32           Attributes = 0;
  EFI_STATUS       Status     = EFI_NOT_FOUND;
};

/// Reads a whole variable; Status tells why it is empty.
inline VariableBytes ReadVariableBytes(const CHAR16 *Name, const EFI_GUID &Guid) {
  VariableBytes Result;
  UINTN         Size = 0;
  Result.Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), nullptr, &Size, nullptr);
  if (Result.Status != EFI_BUFFER_TOO_SMALL) {
    if (!EFI_ERROR(Result.Status)) {
      Result.Status = EFI_NOT_FOUND; // a variable without contents is treated as missing
    }
    return Result;
  }
  auto Buffer = PoolArray<UINT8>::Zeroed(Size);
  if (!Buffer) {
    Result.Status = EFI_OUT_OF_RESOURCES;
    return Result;
  }
  UINTN Read    = Size;
  Result.Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), &Result.Attributes, &Read,
                                   Buffer.Data());
  if (!EFI_ERROR(Result.Status)) {
    Result.Bytes = PoolArray<UINT8>(Buffer.Release(), Read);
  }
  return Result;
}

/// A variable that holds at least a whole T, in pool memory; empty when it is missing or too short.
template <class T>
PoolPtr<T> ReadVariable(const CHAR16 *Name, const EFI_GUID &Guid, UINT32 *Attributes = nullptr) {
  static_assert(std::is_trivially_copyable_v<T>);
  VariableBytes Variable = ReadVariableBytes(Name, Guid);
  if (EFI_ERROR(Variable.Status) || Variable.Bytes.Count() < sizeof(T)) {
    return {};
  }
  if (Attributes != nullptr) {
    *Attributes = Variable.Attributes;
  }
  return PoolPtr<T>(reinterpret_cast<T *>(Variable.Bytes.Release()));
}

/// Tells listeners that something happened by installing Protocol with no interface on a new handle and taking it
/// away at once; a listener registered for the protocol sees the installation.
inline EFI_STATUS SignalByProtocol(EFI_GUID &Protocol) {
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &Protocol, EFI_NATIVE_INTERFACE, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->UninstallProtocolInterface(Handle, &Protocol, nullptr);
}

} // namespace Qz
