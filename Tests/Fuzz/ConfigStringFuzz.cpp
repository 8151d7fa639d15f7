// Configuration strings that the browser hands the setup driver: the input is a UTF-16 request or answer
// ("GUID=...&NAME=...&PATH=...&OFFSET=...&WIDTH=...&VALUE=..."). The header parser and its hex conversions read it
// directly; when the header names a varstore, one holding 64 bytes is put in place, and the answer is saved into it
// and the request read from it through the driver's configuration access. Nothing may read past the string's end.
#include "Host.h"

#include "../../SetupConfig/Driver/SetupDriver.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // The text as a pool string, so that a read past its terminator shows.
  size_t Chars = Size / sizeof(CHAR16);
  auto  *Text  = static_cast<CHAR16 *>(AllocateZeroPool((Chars + 1) * sizeof(CHAR16)));
  std::memcpy(Text, Data, Chars * sizeof(CHAR16));

  UINT8 Bytes[16];
  UINTN ByteCount = sizeof Bytes;
  HexStringToBuffer(Bytes, &ByteCount, Text, nullptr);
  CHAR16 Wide[8];
  UINTN  WideSize = sizeof Wide;
  HexNameToUnicode(Wide, &WideSize, Text, StrnLenS(Text, 16) / 4 * 4);

  EFI_GUID Guid;
  CHAR16  *Name = nullptr;
  if (ParseConfigHeader(Text, &Guid, &Name) == EFI_SUCCESS) {
    std::vector<UINT8> Store(64, 0x5A);
    gRT->SetVariable(Name, &Guid, Qz::Host::Variables::NvBsRt, Store.size(), Store.data());
    FreePool(Name);

    EFI_STRING Progress = nullptr;
    SetupRouteConfig(nullptr, Text, &Progress);
    EFI_STRING Results = nullptr;
    if (SetupExtractConfig(nullptr, Text, &Progress, &Results) == EFI_SUCCESS && Results != nullptr) {
      FreePool(Results);
    }
  }
  FreePool(Text);
  return 0;
}
