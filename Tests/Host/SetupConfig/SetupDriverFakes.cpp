// Stand-ins for the driver's services that other files implement, and a small HII configuration router that
// applies and reads "OFFSET=&WIDTH=&VALUE=" elements as the firmware's router does, including the size it reports
// back from ConfigToBlock: the largest byte index it changed.
#include "SetupDriverFakes.h"

#include "../../../SetupConfig/Driver/SetupDriver.h"

extern "C" {
#include <Library/UefiHiiServicesLib.h>
}

#include <cstdio>
#include <map>
#include <string>

namespace SetupFakes {
namespace {
Calls                    gCalls;
std::vector<PackageList> gLists;
int                      gFailList = -1;
} // namespace

const std::vector<PackageList> &PackageLists() {
  return gLists;
}
void FailPackageList(unsigned Skip) {
  gFailList = static_cast<int>(Skip);
}

std::map<EFI_HII_HANDLE, std::vector<UINT8>> gExported;

EFI_HII_HANDLE AddExportedPackageList(const EFI_GUID &Guid, std::vector<UINT8> Bytes) {
  EFI_HII_HANDLE Handle = Qz::Host::Hii::NewHandle();
  gLists.push_back({Guid, nullptr, Handle});
  gExported[Handle] = std::move(Bytes);
  return Handle;
}

Calls &Recorded() {
  return gCalls;
}
void Reset() {
  gCalls = Calls{};
  gLists.clear();
  gExported.clear();
  gFailList = -1;
}

std::u16string Element(unsigned Offset, unsigned Width, UINT64 Value) {
  char Text[96];
  std::snprintf(Text, sizeof(Text), "&OFFSET=%x&WIDTH=%x&VALUE=%0*llx", Offset, Width, static_cast<int>(Width * 2),
                static_cast<unsigned long long>(Value));
  std::string Narrow(Text);
  return std::u16string(Narrow.begin(), Narrow.end());
}

std::u16string Header(const EFI_GUID &Guid, const std::u16string &Name) {
  std::string Text = "GUID=";
  char        Byte[3];
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    std::snprintf(Byte, sizeof(Byte), "%02x", reinterpret_cast<const UINT8 *>(&Guid)[Index]);
    Text += Byte;
  }
  Text += "&NAME=";
  for (char16_t Character : Name) {
    char Digits[5];
    std::snprintf(Digits, sizeof(Digits), "%04x", static_cast<unsigned>(Character));
    Text += Digits;
  }
  Text += "&PATH=00";
  return std::u16string(Text.begin(), Text.end());
}

} // namespace SetupFakes

// --- The driver's other files ------------------------------------------------------------------------------------

BOOLEAN gPasswordChangedFlag = FALSE;

VOID CommitPasswordChanges(IN BOOLEAN Commit) {
  SetupFakes::Recorded().Commits.push_back(Commit != FALSE);
}
BOOLEAN VerifyAdminPassword() {
  return SetupFakes::Recorded().AdminPasswordVerified ? TRUE : FALSE;
}
EFI_STATUS CheckClearPasswordJumper() {
  return SetupFakes::Recorded().JumperResult;
}
EFI_STATUS CreateSetupPassword(IN CONST CHAR16 *Name) {
  SetupFakes::Recorded().Passwords.push_back(u"Create:" + std::u16string(reinterpret_cast<const char16_t *>(Name)));
  return EFI_SUCCESS;
}
EFI_STATUS ChangeSetupPassword(IN CONST CHAR16 *Name) {
  SetupFakes::Recorded().Passwords.push_back(u"Change:" + std::u16string(reinterpret_cast<const char16_t *>(Name)));
  return EFI_SUCCESS;
}
static EFI_STATUS Edited(UINT16 QuestionId) {
  SetupFakes::Recorded().Editors.push_back(QuestionId);
  return SetupFakes::Recorded().EditorResult;
}
EFI_STATUS EditSystemIdTag(IN UINT16 QuestionId) {
  return Edited(QuestionId);
}
EFI_STATUS EditFeatureByte() {
  return Edited(0x1008);
}
EFI_STATUS EditBuildId() {
  return Edited(0x1009);
}
EFI_STATUS EditMachineUniqueData(IN UINT16 QuestionId) {
  return Edited(QuestionId);
}
VOID EFIAPI SetupInfoSmbiosNotify(IN EFI_EVENT Event, IN VOID *Context) {
  gBS->CloseEvent(Event);
}

// --- HII configuration routing -----------------------------------------------------------------------------------

namespace {

bool ReadHex(const CHAR16 *&Text, UINT64 &Value, UINTN &Digits) {
  Value  = 0;
  Digits = 0;
  for (;; Text++, Digits++) {
    CHAR16 C = *Text;
    int    N = C >= u'0' && C <= u'9'   ? C - u'0'
               : C >= u'a' && C <= u'f' ? C - u'a' + 10
               : C >= u'A' && C <= u'F' ? C - u'A' + 10
                                        : -1;
    if (N < 0) {
      break;
    }
    Value = (Value << 4) | static_cast<UINT64>(N);
  }
  return Digits > 0;
}

bool Expect(const CHAR16 *&Text, const char16_t *Word) {
  std::u16string W(Word);
  if (std::u16string(reinterpret_cast<const char16_t *>(Text)).compare(0, W.size(), W) != 0) {
    return false;
  }
  Text += W.size();
  return true;
}

const CHAR16 *FirstOffset(const CHAR16 *Text) {
  return StrStr(Text, u"&OFFSET="_s);
}

EFI_STATUS EFIAPI ConfigToBlock(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigResp,
                                IN OUT UINT8 *Block, IN OUT UINTN *BlockSize, OUT EFI_STRING *Progress) {
  if (ConfigResp == nullptr || BlockSize == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Text = FirstOffset(ConfigResp);
  UINTN         Max  = 0;
  while (Text != nullptr && *Text != 0) {
    const CHAR16 *Start = Text;
    UINT64        Offset, Width, Value;
    UINTN         Digits;
    if (!Expect(Text, u"&OFFSET=") || !ReadHex(Text, Offset, Digits) || !Expect(Text, u"&WIDTH=") ||
        !ReadHex(Text, Width, Digits) || !Expect(Text, u"&VALUE=") || !ReadHex(Text, Value, Digits) || Width > 8) {
      *Progress = const_cast<EFI_STRING>(Start);
      return EFI_INVALID_PARAMETER;
    }
    if (Offset + Width > *BlockSize) {
      *Progress = const_cast<EFI_STRING>(Start);
      return EFI_DEVICE_ERROR;
    }
    for (UINT64 Byte = 0; Byte < Width; Byte++) {
      Block[Offset + Byte] = static_cast<UINT8>(Value >> (8 * Byte));
    }
    Max = Offset + Width - 1 > Max ? static_cast<UINTN>(Offset + Width - 1) : Max;
  }
  *BlockSize = Max;
  *Progress  = ConfigResp + StrLen(ConfigResp);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockToConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigRequest,
                                IN CONST UINT8 *Block, IN CONST UINTN BlockSize, OUT EFI_STRING *Config,
                                OUT EFI_STRING *Progress) {
  if (ConfigRequest == nullptr || Block == nullptr || Config == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16  *Text = FirstOffset(ConfigRequest);
  std::u16string Result(reinterpret_cast<const char16_t *>(ConfigRequest),
                        Text != nullptr ? Text - ConfigRequest : StrLen(ConfigRequest));
  while (Text != nullptr && *Text != 0) {
    const CHAR16 *Start = Text;
    UINT64        Offset, Width;
    UINTN         Digits;
    if (!Expect(Text, u"&OFFSET=") || !ReadHex(Text, Offset, Digits) || !Expect(Text, u"&WIDTH=") ||
        !ReadHex(Text, Width, Digits) || Width > 8 || Offset + Width > BlockSize) {
      *Progress = const_cast<EFI_STRING>(Start);
      return EFI_INVALID_PARAMETER;
    }
    UINT64 Value = 0;
    for (UINT64 Byte = 0; Byte < Width; Byte++) {
      Value |= static_cast<UINT64>(Block[Offset + Byte]) << (8 * Byte);
    }
    Result += SetupFakes::Element(static_cast<unsigned>(Offset), static_cast<unsigned>(Width), Value);
  }
  *Config = static_cast<EFI_STRING>(AllocateCopyPool((Result.size() + 1) * sizeof(CHAR16), Result.c_str()));
  // Like the firmware's router, Progress stays where it last stopped: at the request's start when it held no
  // elements to read.
  *Progress = Text != nullptr ? const_cast<EFI_STRING>(Text) : ConfigRequest;
  return *Config != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_HII_CONFIG_ROUTING_PROTOCOL gRouting = {nullptr, nullptr, nullptr, BlockToConfig, ConfigToBlock, nullptr};

} // namespace

extern "C" {
EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting = &gRouting;
}

// --- HII package lists and the compiled forms ---------------------------------------------------------------------

extern "C" {

UINT8 MainBin[8]           = {8, 0, 0, 0};
UINT8 SecurityBin[8]       = {8, 0, 0, 0};
UINT8 AdvancedBin[8]       = {8, 0, 0, 0};
UINT8 UefiDriversBin[8]    = {8, 0, 0, 0};
UINT8 SetupStringsArray[8] = {8, 0, 0, 0};

EFI_HII_HANDLE EFIAPI HiiAddPackages(IN CONST EFI_GUID *PackageListGuid, IN EFI_HANDLE DeviceHandle OPTIONAL, ...) {
  using namespace SetupFakes;
  if (gFailList >= 0 && gFailList-- == 0) {
    return nullptr;
  }
  EFI_HII_HANDLE Handle = Qz::Host::Hii::NewHandle();
  gLists.push_back({*PackageListGuid, DeviceHandle, Handle});
  return Handle;
}

VOID EFIAPI HiiRemovePackages(IN EFI_HII_HANDLE HiiHandle) {
  using namespace SetupFakes;
  for (auto It = gLists.begin(); It != gLists.end(); ++It) {
    if (It->Handle == HiiHandle) {
      gLists.erase(It);
      return;
    }
  }
  ADD_FAILURE() << "HiiRemovePackages of a handle that is not registered";
}

EFI_HII_HANDLE *EFIAPI HiiGetHiiHandles(IN CONST EFI_GUID *PackageListGuid OPTIONAL) {
  std::vector<EFI_HII_HANDLE> Found;
  for (const auto &List : SetupFakes::PackageLists()) {
    if (PackageListGuid == nullptr || CompareGuid(&List.Guid, PackageListGuid)) {
      Found.push_back(List.Handle);
    }
  }
  if (Found.empty()) {
    return nullptr;
  }
  Found.push_back(nullptr);
  return static_cast<EFI_HII_HANDLE *>(AllocateCopyPool(Found.size() * sizeof(EFI_HII_HANDLE), Found.data()));
}

} // extern "C"

// --- HII database: exported package lists --------------------------------------------------------------------------

namespace {

EFI_STATUS EFIAPI ExportPackageLists(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN EFI_HII_HANDLE Handle,
                                     IN OUT UINTN *BufferSize, OUT EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  auto Found = SetupFakes::gExported.find(Handle);
  if (Found == SetupFakes::gExported.end()) {
    return EFI_NOT_FOUND;
  }
  if (*BufferSize < Found->second.size()) {
    *BufferSize = Found->second.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  *BufferSize = Found->second.size();
  CopyMem(Buffer, Found->second.data(), Found->second.size());
  return EFI_SUCCESS;
}

EFI_HII_DATABASE_PROTOCOL gDatabase = [] {
  EFI_HII_DATABASE_PROTOCOL Database{};
  Database.ExportPackageLists = ExportPackageLists;
  return Database;
}();

} // namespace

extern "C" {
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase = &gDatabase;
}
