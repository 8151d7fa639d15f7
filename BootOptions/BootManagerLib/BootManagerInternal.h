// What the library's files share among themselves and no caller needs.
#pragma once

#include <Cpp/Boot.h>
#include <Library/BootManagerLib.h>

extern "C" {
#include <Library/PlatformCommonLib.h>
}

namespace Bm {

/// An order variable's numbers; Status tells why it is empty (EFI_NOT_FOUND: there is none).
struct OrderVariable {
  Qz::PoolPtr<UINT16> Numbers;
  UINTN               Count  = 0;
  EFI_STATUS          Status = EFI_NOT_FOUND;
};
OrderVariable ReadOrderVariable(const CHAR16 *Name);
EFI_STATUS    WriteOrderVariable(const CHAR16 *Name, const UINT16 *Numbers, UINTN Count);
/// BootNext, when it exists and is one UINT16.
BOOLEAN ReadBootNext(UINT16 &Number);

/// Parses the bytes of a load-option variable named Name into Option.
EFI_STATUS ParseLoadOption(const CHAR16 *Name, Qz::ByteSpan Bytes, BootManagerLoadOption &Option);
/// The size of the NUL-terminated description that follows the fixed head, NUL included; 0 without a NUL.
UINTN DescriptionSizeIn(Qz::ByteSpan Bytes);

/// The device path that a handle carries, or NULL.
EFI_DEVICE_PATH_PROTOCOL *PathOf(EFI_HANDLE Handle);
/// The size of a path this firmware holds (a protocol's or a record's), end node included.
UINTN SizeOf(const EFI_DEVICE_PATH_PROTOCOL *Path);

constexpr UINTN NodeHeaderSize = sizeof(EFI_DEVICE_PATH_PROTOCOL);

inline UINT16 NodeLength(const UINT8 *Node) {
  return static_cast<UINT16>(Node[2] | (Node[3] << 8));
}

/// Calls Visit(instance start, instance size without its end node) for each instance of a multi-instance path this
/// firmware holds or validated, until Visit returns false.
template <class Visitor>
VOID ForEachInstance(const EFI_DEVICE_PATH_PROTOCOL *Multi, Visitor Visit) {
  UINTN        Total  = SizeOf(Multi);
  const UINT8 *Base   = reinterpret_cast<const UINT8 *>(Multi);
  UINTN        Offset = 0;
  while (Offset + NodeHeaderSize <= Total) {
    UINTN Start = Offset;
    while (Offset + NodeHeaderSize <= Total && Base[Offset] != END_DEVICE_PATH_TYPE) {
      if (NodeLength(Base + Offset) < NodeHeaderSize) {
        return;
      }
      Offset += NodeLength(Base + Offset);
    }
    if (!Visit(Base + Start, Offset - Start)) {
      return;
    }
    if (Offset + NodeHeaderSize > Total || Base[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return;
    }
    Offset += MAX(NodeLength(Base + Offset), NodeHeaderSize);
  }
}

/// A hot key of the library's hot-key service: a sequence of up to three keys that boots BootOption (or, with
/// IsContinue, only signals). Nothing in this firmware puts one on the list.
struct HotKey {
  LIST_ENTRY   Link;
  BOOLEAN      IsContinue;
  UINT16       BootOption;
  UINT8        CodeCount;  ///< keys in the sequence
  UINT8        WaitingKey; ///< keys of the sequence matched so far
  EFI_KEY_DATA KeyData[3];
};
/// The hot keys, and the option the last completed one selected (OptionNumber unassigned when unreadable).
LIST_ENTRY            &HotKeyList();
BootManagerLoadOption &HotKeyBootOption();
/// Signalled when a hot key's sequence completes; may be NULL.
extern EFI_EVENT gHotKeyTriggered;

/// Variables the library writes are non-volatile with boot-service and runtime access.
constexpr UINT32 StoredVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

} // namespace Bm
