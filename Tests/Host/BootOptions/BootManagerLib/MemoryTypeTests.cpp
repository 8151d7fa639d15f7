// The memory-type information upkeep: previous settings from the GUID HOB, this boot's use from the configuration
// table, the variable written from them, and the reset after a change.
#include "BootFixtures.h"

extern "C" {
#include <Guid/HobList.h>
#include <Guid/MemoryTypeInformation.h>
#include <Library/PcdLib.h>
#include <Pi/PiHob.h>
}

// Found by argument lookup for the firmware's global type.
inline bool operator==(const EFI_MEMORY_TYPE_INFORMATION &A, const EFI_MEMORY_TYPE_INFORMATION &B) {
  return A.Type == B.Type && A.NumberOfPages == B.NumberOfPages;
}

using namespace Fixture;
namespace Variables = Qz::Host::Variables;

namespace {

using Table = std::vector<EFI_MEMORY_TYPE_INFORMATION>;

/// The end marker the DXE core of this tree uses; no entry of type 15 precedes it.
constexpr UINT32 EndMarker = 16;

/// A HOB list: the hand-off header, an unrelated GUID HOB, the memory-type HOB, the end.
struct HobWorld {
  std::vector<UINT64>                  Storage; // 8-byte aligned
  // The configuration table points straight at these entries, so they are held here for as long as
  // the world exists.
  Table                                Current;
  std::vector<EFI_CONFIGURATION_TABLE> Tables;
  unsigned                             Resets = 0;

  // Builds the list as bytes, moves it to aligned storage and then points gST at it. The system
  // table keeps raw pointers into this object's vectors, so the object must outlive each Run and
  // the vectors must not grow after construction. The world built last is the one that the code
  // under test sees.
  HobWorld(EFI_BOOT_MODE Mode, const Table &Previous, Table Used) : Current(std::move(Used)) {
    Bytes List;
    auto  Append = [&](const void *Data, size_t Size) {
      auto *Start = static_cast<const UINT8 *>(Data);
      List.insert(List.end(), Start, Start + Size);
    };
    EFI_HOB_HANDOFF_INFO_TABLE Handoff{};
    Handoff.Header.HobType   = EFI_HOB_TYPE_HANDOFF;
    Handoff.Header.HobLength = sizeof Handoff;
    Handoff.BootMode         = Mode;
    Append(&Handoff, sizeof Handoff);
    auto GuidHob = [&](const EFI_GUID &Name, const void *Data, size_t Size) {
      EFI_HOB_GUID_TYPE Hob{};
      Hob.Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
      // HOB lengths are multiples of 8, because a walk adds HobLength to reach the next header.
      // Six entries of 8 bytes give 24 + 48 = 72, and 12 bytes of data would count as 16. The
      // resize below adds the same padding to the list, so that length and contents agree.
      Hob.Header.HobLength = static_cast<UINT16>(sizeof Hob + ((Size + 7) & ~size_t(7)));
      Hob.Name             = Name;
      Append(&Hob, sizeof Hob);
      Append(Data, Size);
      List.resize(List.size() + (((Size + 7) & ~size_t(7)) - Size), 0);
    };
    UINT64 Other = 0x1122334455667788;
    // This HOB comes before the wanted one, so a search that takes the first GUID HOB without
    // comparing names reads the wrong data.
    GuidHob(gSetupVariableGuid, &Other, sizeof Other);
    GuidHob(gEfiMemoryTypeInformationGuid, Previous.data(), Previous.size() * sizeof(EFI_MEMORY_TYPE_INFORMATION));
    EFI_HOB_GENERIC_HEADER End{EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof End, 0};
    Append(&End, sizeof End);
    // The division drops nothing, since every HOB appended above has a length that is a multiple
    // of 8.
    Storage.resize(List.size() / 8);
    std::memcpy(Storage.data(), List.data(), List.size());
    auto *Start            = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Storage.data());
    // This is an absolute address, so it can be set only once the bytes are in their final place.
    // It points at the end HOB, not past it.
    Start->EfiEndOfHobList = reinterpret_cast<UINTN>(Storage.data()) + List.size() - sizeof End;

    // The order matters: MissingSourcesWriteNothing cuts the table to one entry and counts on the
    // HOB list being the one that stays.
    Tables.push_back({gEfiHobListGuid, Storage.data()});
    Tables.push_back({gEfiMemoryTypeInformationGuid, Current.data()});
    gST->NumberOfTableEntries = Tables.size();
    gST->ConfigurationTable   = Tables.data();
  }
};

Bytes Table2Bytes(const Table &Entries) {
  auto *Start = reinterpret_cast<const UINT8 *>(Entries.data());
  return Bytes(Start, Start + Entries.size() * sizeof(EFI_MEMORY_TYPE_INFORMATION));
}

// The reset callback has no context argument, so Run leaves the current world here for the length
// of the call.
HobWorld   *gHobs = nullptr;
// Unlike a real reset this returns, so the code under test runs on after it and a second reset
// would be counted too.
VOID EFIAPI CountReset(EFI_RESET_TYPE Type, EFI_STATUS, UINTN, VOID *) {
  EXPECT_EQ(Type, EfiResetCold);
  gHobs->Resets++;
}

// Gives an empty table when the variable does not exist, which the tests read as "not written".
Table Written() {
  auto  Stored = Variables::Get(u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid);
  Table Result;
  if (Stored) {
    Result.resize(Stored->size() / sizeof(EFI_MEMORY_TYPE_INFORMATION));
    std::memcpy(Result.data(), Stored->data(), Result.size() * sizeof(EFI_MEMORY_TYPE_INFORMATION));
  }
  return Result;
}

class MemoryTypeTest : public BootTest {
protected:
  void Run(HobWorld &World) {
    gHobs            = &World;
    gRT->ResetSystem = CountReset;
    BmSetMemoryTypeInformationVariable();
    gHobs = nullptr;
  }
};

TEST_F(MemoryTypeTest, PageCountsFollowUseAndTheWalksStopAtTheEndMarkerOfThisTree) {
  // Previous pages, used pages: raised to 125 %; kept; kept although 150 % more; small counts raised to 4.
  const Table Previous = {{EfiACPIReclaimMemory, 100}, {EfiACPIMemoryNVS, 40},   {EfiRuntimeServicesCode, 300},
                          {EfiRuntimeServicesData, 2}, {EfiBootServicesCode, 7}, {EndMarker, 0}};
  // The entries stand in another order than the previous ones and have none for boot-services
  // code, so they must be matched by type and not by position.
  const Table Used     = {{EfiRuntimeServicesData, 1},
                          {EfiRuntimeServicesCode, 100},
                          {EfiACPIMemoryNVS, 40},
                          {EfiACPIReclaimMemory, 120},
                          {EndMarker, 0}};
  HobWorld    World(BOOT_WITH_FULL_CONFIGURATION, Previous, Used);
  // The variable has to exist beforehand: a first write causes no reset, as the next test shows.
  // Its zero bytes differ from any result expected here.
  Variables::Set(u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid, Bytes(8, 0),
                 EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
  PcdSetBoolS(PcdResetOnMemoryTypeChange, TRUE);

  Run(World);

  // 120 pages used against 100 gives 120 * 125 / 100 = 150. 40 used against 40 is no increase and
  // stays. 100 used does not shrink 300 on a normal boot. 2 pages become 4, the minimum, and 7
  // stays as no use was reported for it.
  const Table Expected = {{EfiACPIReclaimMemory, 150}, {EfiACPIMemoryNVS, 40},   {EfiRuntimeServicesCode, 300},
                          {EfiRuntimeServicesData, 4}, {EfiBootServicesCode, 7}, {EndMarker, 0}};
  EXPECT_EQ(Written(), Expected);
  EXPECT_EQ(Variables::AttributesOf(u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid),
            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
  EXPECT_EQ(World.Resets, 1u) << "a change to an existing variable resets when the setting asks for it";
}

TEST_F(MemoryTypeTest, ModeDecidesShrinkingWritingAndResetting) {
  const Table Previous = {{EfiRuntimeServicesCode, 300}, {EndMarker, 0}};
  const Table Used     = {{EfiRuntimeServicesCode, 100}, {EndMarker, 0}};
  struct Case {
    const char           *What;
    EFI_BOOT_MODE         Mode;
    bool                  Exists;
    bool                  ResetSetting;
    std::optional<UINT32> Pages; ///< the variable's count afterwards; none: not written
    unsigned              Resets;
  };
  // Use is 100 against 300 in each case. A normal boot keeps 300, and default settings shrink it
  // to 100 * 125 / 100 = 125. In the third case the stored count of 8 matches neither number, so
  // finding it afterwards proves that nothing was written.
  const Case Cases[] = {
      {"recovery leaves everything", BOOT_IN_RECOVERY_MODE, false, true, std::nullopt, 0},
      {"first boot writes the previous settings", BOOT_WITH_FULL_CONFIGURATION, false, true, 300, 0},
      {"unchanged and present: nothing to write", BOOT_WITH_FULL_CONFIGURATION, true, true, 8, 0},
      {"defaults shrink, without a reset", BOOT_WITH_DEFAULT_SETTINGS, true, true, 125, 0},
  };
  for (const Case &Given : Cases) {
    SCOPED_TRACE(Given.What);
    // A size of 0 deletes the variable that the case before may have left. It must come before the
    // optional Set below, or Exists would mean nothing.
    gRT->SetVariable(u"MemoryTypeInformation"_s, &gEfiMemoryTypeInformationGuid, 0, 0, nullptr);
    HobWorld World(Given.Mode, Previous, Used);
    if (Given.Exists) {
      Variables::Set(u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid, Table2Bytes({{7, 8}, {EndMarker, 0}}),
                     EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
    }
    PcdSetBoolS(PcdResetOnMemoryTypeChange, Given.ResetSetting);
    Run(World);
    Table After = Written();
    if (Given.Pages) {
      ASSERT_FALSE(After.empty());
      EXPECT_EQ(After[0].NumberOfPages, *Given.Pages);
    } else {
      EXPECT_TRUE(After.empty());
    }
    EXPECT_EQ(World.Resets, Given.Resets);
  }
}

// The length of the HOB has to bound the walk here, as no marker does. The result has two entries
// and no marker either: 10 stays for lack of reported use, and 20 used pages become 25.
TEST_F(MemoryTypeTest, SettingsWithoutEndMarkerAreReadOnlyAsFarAsTheHobHoldsThem) {
  HobWorld World(BOOT_WITH_FULL_CONFIGURATION, {{EfiRuntimeServicesCode, 10}, {EfiRuntimeServicesData, 10}},
                 {{EfiRuntimeServicesData, 20}, {EndMarker, 0}});
  Run(World);
  EXPECT_EQ(Written(), (Table{{EfiRuntimeServicesCode, 10}, {EfiRuntimeServicesData, 25}}));
}

TEST_F(MemoryTypeTest, MissingSourcesWriteNothing) {
  // With both sources in place and no variable yet, this boot would write one. The empty result
  // therefore comes from the missing table alone.
  HobWorld World(BOOT_WITH_FULL_CONFIGURATION, {{EfiRuntimeServicesCode, 3}, {EndMarker, 0}},
                 {{EfiRuntimeServicesCode, 3}, {EndMarker, 0}});
  gST->NumberOfTableEntries = 1; // the HOB list without the table of this boot's use
  Run(World);
  EXPECT_TRUE(Written().empty());
  // Now the HOB list is gone as well, so neither source can be found.
  gST->NumberOfTableEntries = 0;
  Run(World);
  EXPECT_TRUE(Written().empty());
}

} // namespace
