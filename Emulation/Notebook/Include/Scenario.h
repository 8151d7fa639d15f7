// Scenarios of the emulated notebook: small text files that QEMU hands to the firmware through fw_cfg, named
// opt/qz/<name>. The stand-ins and fixtures read them to decide how to behave, so that a test picks a scenario
// on QEMU's command line instead of rebuilding the image.
#pragma once

#include <Cpp/Edk2Dxe.h>
#include <Cpp/Pool.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
}

namespace Scenario {

/// The largest scenario text read; longer files are cut there.
constexpr UINTN MaxLength = 1024;

/// QEMU's firmware configuration device, through its I/O ports (usable from any module type).
namespace FwCfg {
constexpr UINT16 SelectorPort   = 0x510;
constexpr UINT16 DataPort       = 0x511;
constexpr UINT16 SignatureItem  = 0x0000;
constexpr UINT16 DirectoryItem  = 0x0019;
constexpr UINTN  FileNameLength = 56;

inline VOID Select(UINT16 Item) {
  IoWrite16(SelectorPort, Item);
}
inline VOID Read(VOID *Buffer, UINTN Size) {
  IoReadFifo8(DataPort, Size, Buffer);
}
inline UINT32 ReadBigEndian32() {
  UINT32 Value;
  Read(&Value, sizeof Value);
  return SwapBytes32(Value);
}
inline UINT16 ReadBigEndian16() {
  UINT16 Value;
  Read(&Value, sizeof Value);
  return SwapBytes16(Value);
}

/// The item and size of the named file; FALSE when QEMU has no such file or no fw_cfg device.
inline BOOLEAN FindFile(const CHAR8 *Name, UINT16 *Item, UINT32 *Size) {
  CHAR8 Signature[4];
  Select(SignatureItem);
  Read(Signature, sizeof Signature);
  if (Signature[0] != 'Q' || Signature[1] != 'E' || Signature[2] != 'M' || Signature[3] != 'U') {
    return FALSE;
  }
  Select(DirectoryItem);
  UINT32 Count = ReadBigEndian32();
  for (UINT32 Index = 0; Index < Count; ++Index) {
    UINT32 FileSize = ReadBigEndian32();
    UINT16 FileItem = ReadBigEndian16();
    (void)ReadBigEndian16();
    CHAR8 FileName[FileNameLength];
    Read(FileName, sizeof FileName);
    FileName[FileNameLength - 1] = '\0';
    if (AsciiStrCmp(FileName, Name) == 0) {
      *Item = FileItem;
      *Size = FileSize;
      return TRUE;
    }
  }
  return FALSE;
}
} // namespace FwCfg

/// The text of opt/qz/<Name>, NUL-terminated, with trailing white space removed; empty when there is no such file.
inline Qz::PoolPtr<CHAR8> Read(const CHAR8 *Name) {
  CHAR8 Path[FwCfg::FileNameLength];
  if (AsciiStrLen(Name) + 8 > sizeof Path) {
    return {};
  }
  AsciiStrCpyS(Path, sizeof Path, "opt/qz/");
  AsciiStrCatS(Path, sizeof Path, Name);
  UINT16 Item = 0;
  UINT32 Size = 0;
  if (!FwCfg::FindFile(Path, &Item, &Size)) {
    return {};
  }
  UINTN Length = MIN(static_cast<UINTN>(Size), MaxLength);
  auto  Text   = Qz::PoolPtr<CHAR8>::Zeroed(Length + 1);
  if (!Text) {
    return {};
  }
  FwCfg::Select(Item);
  FwCfg::Read(Text.Get(), Length);
  CHAR8 *Chars = Text.Get();
  while (Length > 0 && (Chars[Length - 1] == '\n' || Chars[Length - 1] == '\r' || Chars[Length - 1] == ' ')) {
    Chars[--Length] = '\0';
  }
  return Text;
}

/// TRUE when opt/qz/<Name> exists and reads Value.
inline BOOLEAN Is(const CHAR8 *Name, const CHAR8 *Value) {
  auto Text = Read(Name);
  return Text && AsciiStrCmp(Text.Get(), Value) == 0;
}

/// TRUE when the white-space separated words of Text include Word.
inline BOOLEAN HasWord(const CHAR8 *Text, const CHAR8 *Word) {
  UINTN Length = AsciiStrLen(Word);
  for (const CHAR8 *Cursor = Text; *Cursor != '\0';) {
    while (*Cursor == ' ' || *Cursor == '\n') {
      ++Cursor;
    }
    const CHAR8 *Start = Cursor;
    while (*Cursor != '\0' && *Cursor != ' ' && *Cursor != '\n') {
      ++Cursor;
    }
    if (static_cast<UINTN>(Cursor - Start) == Length && Length > 0 && AsciiStrnCmp(Start, Word, Length) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

} // namespace Scenario
