// The management engine's side for the boot driver's tests: an AMT status with settable answers, an ASF record, a
// host interface that keeps the messages sent, the ME BIOS extension's table, the ME HOBs, a console that keeps
// what was printed, a reset that ends the code under test, and the boot library's boot routine as a recorder.
#pragma once

#include "../BootManagerLib/BootFixtures.h"

#include "../../../../BootOptions/AmtServices/AmtInternal.h"

extern "C" {
#include <Library/HobLib.h>
}

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace AmtFixture {

using Fixture::Bytes;

/// Thrown by the fake ResetSystem: a reset does not return.
struct ResetRequested {
  EFI_RESET_TYPE Type;
};

/// What the fake boot routine was asked to boot, by option number.
std::vector<UINTN> &Booted();

struct FakeAmtStatus {
  AMT_STATUS_PROTOCOL                       Protocol; // first
  std::array<BOOLEAN, AmtStatusMemberCount> Answers{};
};

struct FakeAsf {
  ASF_BOOT_OPTIONS_PROTOCOL Protocol{};
  ASF_BOOT_OPTIONS          Record{};
};

struct FakeHeci {
  HECI_PROTOCOL      Protocol{};
  UINT32             Mode   = 0;
  UINT32             Status = 0;
  std::vector<Bytes> Sent;
};

/// The ME BIOS extension's table with this driver's entry.
struct MebxTable {
  MEBX_DATA_TABLE_HEADER Header{};
  MEBX_DATA_ENTRY        Entry{};
  UINT8                  Padding[4]{};
};

/// Pool bytes of a HOB list: GUID HOBs with the given data, then the end of the list.
void *BuildHobList(const std::vector<std::pair<EFI_GUID, Bytes>> &Hobs);

class AmtTest : public ::testing::Test {
public:
  std::u16string              Printed;
  std::vector<UINTN>          Stalls;
  std::vector<EFI_RESET_TYPE> Resets;

protected:
  void SetUp() override;
  void TearDown() override;

  /// Installs the engine's interfaces as this test set them up.
  void InstallStatus();
  void InstallAsf(UINT8 SubCommand, UINT8 SpecialCommand);
  void InstallHeci();
  void InstallMebx(UINT32 Flags);
  /// The ME HOBs: platform data (AMT flags, OS and BIOS watchdog time-outs) and the firmware type.
  void SetHobs(UINT8 AmtFlags, UINT16 OsTimeout, UINT16 BiosTimeout, UINT32 FirmwareType = 0,
               const std::vector<std::pair<EFI_GUID, Bytes>> &More = {});

  FakeAmtStatus Status;
  FakeAsf       Asf;
  FakeHeci      Heci;
  MebxTable     Mebx;

private:
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  mOut{};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mSavedOut   = nullptr;
  EFI_RESET_SYSTEM                 mSavedReset = nullptr;
  EFI_STALL                        mSavedStall = nullptr;
  void                            *mHobList    = nullptr;
};

} // namespace AmtFixture
