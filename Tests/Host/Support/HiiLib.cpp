// HiiGetString and the browser's edit buffers for host tests. HiiGetString reads per-handle string tables and
// chooses the language as HiiLib does: the one asked for, else the platform language ("PlatformLang"), else the
// handle's first language; a tag also matches a supported language by its shorter prefix ("en" for "en-US").
#include "Host.h"
#include "HostInternal.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
}

#include <map>

namespace {

struct PackageStrings {
  std::vector<std::string>                                       Languages; // in the order added
  std::map<std::string, std::map<EFI_STRING_ID, std::u16string>> Strings;
};

std::map<EFI_HII_HANDLE, PackageStrings> gPackages;
/// The browser's edit buffers, by varstore name (the GUID is not kept apart: setup varstore names are unique).
std::map<std::u16string, std::vector<UINT8>> gBrowserData;
UINTN                                        gNextHandle = 0x1000;

std::string PlatformLanguage() {
  auto Value = Qz::Host::Variables::Get(u"PlatformLang", gEfiGlobalVariableGuid);
  if (!Value) {
    return {};
  }
  return std::string(Value->begin(), Value->end()).c_str(); // stops at the terminating NUL
}

/// The supported language that Wanted selects: itself, else its prefixes cut at each '-'.
std::string Match(const std::vector<std::string> &Supported, std::string Wanted) {
  while (!Wanted.empty()) {
    for (auto &Language : Supported) {
      if (Language == Wanted) {
        return Language;
      }
    }
    auto Cut = Wanted.rfind('-');
    Wanted   = Cut == std::string::npos ? std::string() : Wanted.substr(0, Cut);
  }
  return {};
}

} // namespace

namespace Qz::Host {

void ResetHii() {
  gPackages.clear();
  gBrowserData.clear();
}

namespace Hii {

EFI_HII_HANDLE NewHandle() {
  auto Handle       = reinterpret_cast<EFI_HII_HANDLE>(gNextHandle++);
  gPackages[Handle] = {};
  return Handle;
}

void AddString(EFI_HII_HANDLE Handle, const std::string &Language, EFI_STRING_ID StringId, const std::u16string &Text) {
  auto &Package = gPackages[Handle];
  if (Package.Strings.count(Language) == 0) {
    Package.Languages.push_back(Language);
  }
  Package.Strings[Language][StringId] = Text;
}

void SetBrowserData(const std::u16string &Name, std::vector<UINT8> Bytes) {
  gBrowserData[Name] = std::move(Bytes);
}

std::optional<std::vector<UINT8>> BrowserData(const std::u16string &Name) {
  auto Found = gBrowserData.find(Name);
  if (Found == gBrowserData.end()) {
    return std::nullopt;
  }
  return Found->second;
}

} // namespace Hii
} // namespace Qz::Host

extern "C" {

EFI_STRING EFIAPI HiiGetString(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID StringId,
                               IN CONST CHAR8 *Language OPTIONAL) {
  ASSERT(HiiHandle != nullptr);
  ASSERT(StringId != 0);
  auto Package = gPackages.find(HiiHandle);
  if (Package == gPackages.end() || Package->second.Languages.empty()) {
    return nullptr;
  }
  const auto &Supported = Package->second.Languages;
  std::string Chosen    = Language != nullptr ? Match(Supported, Language) : std::string();
  if (Chosen.empty()) {
    Chosen = Match(Supported, PlatformLanguage());
  }
  if (Chosen.empty()) {
    Chosen = Supported.front();
  }
  auto &Strings = Package->second.Strings[Chosen];
  auto  Found   = Strings.find(StringId);
  if (Found == Strings.end()) {
    return nullptr;
  }
  size_t Size = (Found->second.size() + 1) * sizeof(CHAR16);
  return static_cast<EFI_STRING>(AllocateCopyPool(Size, Found->second.c_str()));
}

/// Sets the string in Language, or in every language of the package list when Language is NULL. A string id the
/// list has not got in a language is added there, as the HII database does.
EFI_STRING_ID EFIAPI HiiSetString(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID StringId, IN CONST EFI_STRING String,
                                  IN CONST CHAR8 *SupportedLanguages OPTIONAL) {
  ASSERT(String != nullptr);
  auto Package = gPackages.find(HiiHandle);
  if (Package == gPackages.end() || StringId == 0) {
    return 0;
  }
  std::u16string Text(reinterpret_cast<const char16_t *>(String));
  for (const auto &Language : Package->second.Languages) {
    if (SupportedLanguages == nullptr || Language == SupportedLanguages) {
      Package->second.Strings[Language][StringId] = Text;
    }
  }
  return StringId;
}

/// The browser's buffer of a varstore, as an open setup session holds it; FALSE when there is none or it is shorter.
BOOLEAN EFIAPI HiiGetBrowserData(IN CONST EFI_GUID *VariableGuid OPTIONAL, IN CONST CHAR16 *VariableName OPTIONAL,
                                 IN UINTN BufferSize, OUT UINT8 *Buffer) {
  if (VariableName == nullptr) {
    return FALSE;
  }
  auto Found = gBrowserData.find(reinterpret_cast<const char16_t *>(VariableName));
  if (Found == gBrowserData.end() || Found->second.size() < BufferSize) {
    return FALSE;
  }
  CopyMem(Buffer, Found->second.data(), BufferSize);
  return TRUE;
}

/// Overwrites the first BufferSize bytes of the browser's buffer; FALSE when there is no such buffer.
BOOLEAN EFIAPI HiiSetBrowserData(IN CONST EFI_GUID *VariableGuid OPTIONAL, IN CONST CHAR16 *VariableName OPTIONAL,
                                 IN UINTN BufferSize, IN CONST UINT8 *Buffer,
                                 IN CONST CHAR16 *RequestElement OPTIONAL) {
  if (VariableName == nullptr) {
    return FALSE;
  }
  auto Found = gBrowserData.find(reinterpret_cast<const char16_t *>(VariableName));
  if (Found == gBrowserData.end()) {
    return FALSE;
  }
  if (Found->second.size() < BufferSize) {
    Found->second.resize(BufferSize);
  }
  CopyMem(Found->second.data(), Buffer, BufferSize);
  return TRUE;
}

} // extern "C"
