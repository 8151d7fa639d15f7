// The outside services that the setup driver's system information, dialogs and passwords call, as small fakes
// that record what they are given: the SMBIOS table, the string setter, the browser's dialogs, the password
// service with its prompt and listener, the SMM transport with its region, the beep, and the processor's MSRs.
#pragma once

#include "Host.h"

#include "../../../SetupConfig/Driver/SetupDialogs.h"
#include "../../../SetupConfig/Driver/SetupDriver.h"
#include "../../../SetupConfig/FormSets/SetupFormSets.h"

extern "C" {
#include <Guid/PiSmmCommunicationRegionTable.h>
#include <Protocol/Beep.h>
#include <Protocol/PasswordDialog.h>
#include <Protocol/PasswordService.h>
#include <Protocol/SetupStringUpdate.h>
#include <Protocol/Smbios.h>
}

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>

namespace Fakes {

/// An SMBIOS record: Length bytes of formatted area (header included), then its strings.
class SmbiosRecord {
public:
  SmbiosRecord(UINT8 Type, UINT8 Length, UINT16 Handle) : mBytes(Length, 0) {
    mBytes[0] = Type;
    mBytes[1] = Length;
    U16(2, Handle);
  }
  SmbiosRecord &U8(UINTN Offset, UINT8 Value) { return Put(Offset, &Value, 1); }
  SmbiosRecord &U16(UINTN Offset, UINT16 Value) { return Put(Offset, &Value, 2); }
  SmbiosRecord &U32(UINTN Offset, UINT32 Value) { return Put(Offset, &Value, 4); }
  SmbiosRecord &U64(UINTN Offset, UINT64 Value) { return Put(Offset, &Value, 8); }
  /// The next string, its number written at Offset (when Offset lies inside the formatted area).
  SmbiosRecord &Str(UINTN Offset, const std::string &Text) {
    mStrings.push_back(Text);
    if (Offset < mBytes.size()) {
      mBytes[Offset] = static_cast<UINT8>(mStrings.size());
    }
    return *this;
  }
  std::vector<UINT8> Bytes() const {
    std::vector<UINT8> All = mBytes;
    for (const auto &Text : mStrings) {
      All.insert(All.end(), Text.begin(), Text.end());
      All.push_back(0);
    }
    All.push_back(0);
    if (mStrings.empty()) {
      All.push_back(0);
    }
    return All;
  }

private:
  SmbiosRecord &Put(UINTN Offset, const void *Value, UINTN Size) {
    if (Offset + Size <= mBytes.size()) {
      std::memcpy(&mBytes[Offset], Value, Size);
    }
    return *this;
  }
  std::vector<UINT8>       mBytes;
  std::vector<std::string> mStrings;
};

struct MessageBox {
  std::string              Title;
  std::vector<std::string> Lines;
  std::vector<bool>        Dimmed;
  std::vector<std::string> Buttons;
  UINT16                   MaxLength = 0;
};

struct Answer {
  EFI_STATUS                    Status = EFI_SUCCESS;
  std::optional<std::u16string> Text;        ///< none: the box hands back no buffer
  int                           Length = -1; ///< -1: the length of Text
};

/// Every fake, installed for one test; Current is the one the fakes' functions report to.
class Services : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

public:
  static inline Services *Current = nullptr;

  // Strings: the form sets' and the strings-only package lists, with English and German.
  EFI_HII_HANDLE MainStrings = nullptr, SecurityStrings = nullptr, AdvancedStrings = nullptr, SetupStrings = nullptr;
  /// The text a logical line's string holds now in Language ("" when it was never set).
  std::string LineString(UINT32 Index, const std::string &Language = "en-US");

  // SMBIOS and the string setter.
  std::vector<std::vector<UINT8>> Smbios;
  bool                            SmbiosInstalled = true, StringUpdateInstalled = true;
  std::map<UINT32, std::string>   Lines; ///< by logical index, as handed to SetString
  std::map<UINT32, unsigned>      LineCalls;
  std::map<UINT32, UINT64>        Msrs;
  std::vector<UINT32>             MsrWrites;
  unsigned                        Cpuids = 0;
  void                            InstallSystemInfo();
  void                            RunSystemInfo(); ///< the notification, through an event of its own

  // The browser's dialogs.
  std::vector<MessageBox> MessageBoxes, InputBoxes;
  std::deque<Answer>      InputAnswers;
  EFI_STATUS              MessageBoxResult = EFI_SUCCESS;
  EFI_HANDLE              DialogHandle     = nullptr;
  void                    RemoveDialog();

  // SMM: the factory handler accepts a feature byte when it does not start with '!'.
  std::vector<UINT8>       SmmCommands;
  bool                     RegionAllFree(); ///< every descriptor of the region is free again
  std::vector<std::string> SmmTexts;
  UINT8                    JumperRemoved = 0;

  // The password service, its prompt and its listener.
  std::map<std::u16string, std::u16string> Passwords; ///< what the service holds, pending changes included
  std::vector<std::string>                 ServiceCalls;
  EFI_STATUS                               ReadyResult = EFI_SUCCESS, SetResult = EFI_SUCCESS;
  std::optional<EFI_STATUS>                ChangeResult, InfoResult;
  BOOLEAN                                  ClearResult = TRUE;
  std::deque<Answer>                       Entries;       ///< what the password prompt returns, in turn
  std::vector<std::string>                 Prompts;       ///< "title|prompt" of each prompt
  std::vector<MessageBox>                  PolicyBoxes;   ///< ShowPasswordMessage
  std::vector<std::string>                 Notifications; ///< "name:set"
  std::set<const void *>                   HandedOut;     ///< password buffers still to be freed
  unsigned                                 Unwiped = 0, Wiped = 0;
  EFI_HANDLE                               ServiceHandle = nullptr, PromptHandle = nullptr, ChangedHandle = nullptr;
  void                                     RemovePasswordService();
  void                                     RemovePasswordPrompt();

  // Beeps.
  std::vector<std::string> Beeps;
  void                     InstallBeep();

  UINT8    PlatformState = 0;
  EFI_TIME Clock{};

private:
  std::vector<EFI_HANDLE>  mInstalled;
  UINT8                   *mRegionTable = nullptr;
  std::vector<VOID *>      mPages;
  EFI_CONFIGURATION_TABLE  mConfigTable{};
  UINTN                    mSavedCount = 0;
  EFI_CONFIGURATION_TABLE *mSavedTable = nullptr;
};

/// The English setup strings the driver's dialogs use, as the string tables give them.
void AddDialogStrings(EFI_HII_HANDLE Handle);

} // namespace Fakes
