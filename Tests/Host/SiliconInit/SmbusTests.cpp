// The SMBus PPI against the board's controller, its SPD EEPROM and its address-resolution devices.
#include <Guid/SmbusDeviceMapHob.h>

#include "Pch/Smbus.h"
#include "SiliconFixture.h"

namespace Qz::Host::Pei {
namespace {

// Drives the SMBus PPI as a firmware caller would and checks statuses, lengths and data against a
// simulated controller. Most tests go through Run, which boots the board, enters the module,
// installs the policy and hands the resulting PPI to the test body. The fixtures differ mainly in
// the board text or SPD images they pass down, which choose what the bus does: errors, silence,
// address resolution or a host notice. Policy fields must be changed before Run, because
// installing copies them. One test calls the address helpers directly, without a board.
std::vector<UINT8> SpdImage() {
  std::vector<UINT8> Image(256);
  for (size_t Index = 0; Index < Image.size(); Index++) {
    // 7 is odd, so the 256 values are all different and a read from a wrong offset cannot match by
    // chance. Offset 0 holds 3, offset 1 holds 10 and offset 0x22 holds 0xF1.
    Image[Index] = static_cast<UINT8>(Index * 7 + 3);
  }
  return Image;
}

class SmbusTest : public SiliconTest {
protected:
  // The image is binary, so it goes in through Prepare, which runs before the board is built.
  explicit SmbusTest(const std::string &Text = "")
      : SiliconTest(Text, [](Emulation::Description &Settings) { Settings.SetSpd(0, 0, SpdImage()); }) {}

  /// Runs Body with the SMBus PPI of a boot that had the policy.
  Outcome Run(const std::function<void(EFI_PEI_SMBUS2_PPI *)> &Body) {
    return Board.Boot([&] {
      EnterWithPolicy();
      // A failed assertion leaves only this lambda, so Body is skipped but Boot still sees a
      // normal return.
      ASSERT_NE(Smbus(), nullptr);
      Body(Smbus());
    });
  }

  // Takes the 7-bit address without the read/write bit, so the first SPD EEPROM is 0x50, not 0xA0.
  static EFI_SMBUS_DEVICE_ADDRESS At(UINTN Address) {
    EFI_SMBUS_DEVICE_ADDRESS Device{};
    Device.SmbusDeviceAddress = Address;
    return Device;
  }
};

TEST_F(SmbusTest, AWholeSpdReadsInOneI2cReadAndSingleBytesToo) {
  Run([](EFI_PEI_SMBUS2_PPI *Smbus) {
    std::vector<UINT8> Bytes(256);
    UINTN              Length = Bytes.size();
    // A byte read with a Length above 1 returns that many consecutive bytes, starting at the
    // command's offset.
    ASSERT_EQ(Smbus->Execute(Smbus, At(0x50), 0, EfiSmbusReadByte, FALSE, &Length, Bytes.data()), EFI_SUCCESS);
    EXPECT_EQ(Bytes, SpdImage());
    UINT8 Byte = 0;
    Length     = 1;
    ASSERT_EQ(Smbus->Execute(Smbus, At(0x50), 0x22, EfiSmbusReadByte, FALSE, &Length, &Byte), EFI_SUCCESS);
    EXPECT_EQ(Byte, SpdImage()[0x22]);
  });
}

TEST_F(SmbusTest, BadArgumentsStopBeforeTheBus) {
  Run([this](EFI_PEI_SMBUS2_PPI *Smbus) {
    // Counted after the policy is installed, so transactions made during the boot so far do not
    // matter.
    unsigned Before  = SmbusDevice().Transactions();
    UINT8    Word[2] = {};
    UINTN    Length  = 1;
    EXPECT_EQ(Smbus->Execute(Smbus, At(0x50), 0, EfiSmbusReadWord, FALSE, &Length, Word), EFI_BUFFER_TOO_SMALL);
    // The refusal also reports the size needed: a word takes 2 bytes.
    EXPECT_EQ(Length, 2U);
    // One more than the 256 bytes that an 8-bit offset can reach, and that the first test reads
    // successfully.
    Length = 257;
    std::vector<UINT8> Big(257);
    EXPECT_EQ(Smbus->Execute(Smbus, At(0x50), 0, EfiSmbusReadByte, FALSE, &Length, Big.data()), EFI_INVALID_PARAMETER);
    // TRUE asks for packet error checking, which a quick write has no data for.
    EXPECT_EQ(Smbus->Execute(Smbus, At(0x50), 0, EfiSmbusQuickWrite, TRUE, nullptr, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(Smbus->Execute(Smbus, At(0x50), 0, EfiSmbusReadBlock, FALSE, nullptr, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(SmbusDevice().Transactions(), Before);
    // The controller is given back after a refusal: the next transaction runs.
    Length = 2;
    EXPECT_EQ(Smbus->Execute(Smbus, At(0x50), 0, EfiSmbusReadWord, FALSE, &Length, Word), EFI_SUCCESS);
    // SMBus sends the low byte of a word first, so the bytes arrive in EEPROM order.
    EXPECT_EQ(Word[0], SpdImage()[0]);
    EXPECT_EQ(Word[1], SpdImage()[1]);
    // Nobody at an address is a device error.
    Length = 1;
    EXPECT_EQ(Smbus->Execute(Smbus, At(0x30), 0, EfiSmbusReadByte, FALSE, &Length, Word), EFI_DEVICE_ERROR);
  });
}

// A DDR4 module's 512-byte EEPROM shows one 256-byte page at a time: a write to 0x37 selects the upper page for
// every such EEPROM on the bus, one to 0x36 the lower; a read at 0x36 is acknowledged only on the lower page.
class SpdPageTest : public SiliconTest {
protected:
  static std::vector<UINT8> Image() {
    std::vector<UINT8> Bytes(512);
    for (size_t Index = 0; Index < Bytes.size(); Index++) {
      // The page term is needed because 256 * 5 is a multiple of 256, so without it both halves
      // would be identical. With it, offset 0x40 holds 0x41 and offset 0x140 holds 0x81.
      Bytes[Index] = static_cast<UINT8>(Index * 5 + Index / 256 * 0x40 + 1);
    }
    return Bytes;
  }
  SpdPageTest()
      : SiliconTest("", [](Emulation::Description &Settings) {
          // Two modules, read below at 0x50 and 0x52, show that one page command switches both.
          Settings.SetSpd(0, 0, Image());
          Settings.SetSpd(1, 0, Image());
        }) {}
};

TEST_F(SpdPageTest, TheSetPageCommandsChooseTheHalfThatEveryEepromShows) {
  const std::vector<UINT8> Bytes = Image();
  Board.Boot([&] {
    EnterWithPolicy();
    EFI_PEI_SMBUS2_PPI *Smbus = this->Smbus();
    ASSERT_NE(Smbus, nullptr);
    auto Device = [](UINTN Address) {
      EFI_SMBUS_DEVICE_ADDRESS At{};
      At.SmbusDeviceAddress = Address;
      return At;
    };
    auto ReadAt = [&](UINTN Address, UINT8 Offset, UINT8 &Byte) {
      UINTN Length = 1;
      return Smbus->Execute(Smbus, Device(Address), Offset, EfiSmbusReadByte, FALSE, &Length, &Byte);
    };
    // The address alone selects the page; offset and data are dummies that complete a byte write.
    auto SelectPage = [&](UINTN Address) {
      UINT8 Data   = 0;
      UINTN Length = 1;
      return Smbus->Execute(Smbus, Device(Address), 0, EfiSmbusWriteByte, FALSE, &Length, &Data);
    };
    UINT8 Byte = 0;
    ASSERT_EQ(ReadAt(0x50, 0x40, Byte), EFI_SUCCESS);
    EXPECT_EQ(Byte, Bytes[0x40]) << "power-on shows the lower page";
    EXPECT_EQ(ReadAt(0x36, 0, Byte), EFI_SUCCESS) << "the page read-back acknowledges page 0";
    ASSERT_EQ(SelectPage(0x37), EFI_SUCCESS);
    for (const UINTN Eeprom : {0x50, 0x52}) {
      ASSERT_EQ(ReadAt(Eeprom, 0x40, Byte), EFI_SUCCESS);
      // The offset sent is still 0x40; the selected page supplies the missing 256.
      EXPECT_EQ(Byte, Bytes[0x140]) << Eeprom;
    }
    EXPECT_EQ(ReadAt(0x36, 0, Byte), EFI_DEVICE_ERROR) << "no acknowledge on page 1";
    ASSERT_EQ(SelectPage(0x36), EFI_SUCCESS);
    // Read from the second EEPROM, to show that the way back also reaches every module. The lower
    // page holds 0xFC here, the upper one 0x3C.
    ASSERT_EQ(ReadAt(0x52, 0xFF, Byte), EFI_SUCCESS);
    EXPECT_EQ(Byte, Bytes[0xFF]);
  });
}

class BlockReadTest : public SmbusTest {
protected:
  // A device at 0x44 that answers block reads with 6 bytes.
  BlockReadTest() : SmbusTest("smbus.block-device = 0x44 6\n") {}
};

TEST_F(BlockReadTest, ABlockLongerThanTheBufferIsReportedWithItsLengthAndNotCopied) {
  Run([](EFI_PEI_SMBUS2_PPI *Smbus) {
    UINT8 Bytes[8] = {};
    // Length is the buffer size on entry and the block's length on return, even when the block
    // does not fit.
    UINTN Length   = 4;
    EXPECT_EQ(Smbus->Execute(Smbus, At(0x44), 0, EfiSmbusReadBlock, FALSE, &Length, Bytes), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(Length, 6U);
    EXPECT_EQ(Bytes[0], 0);
    Length = 8;
    EXPECT_EQ(Smbus->Execute(Smbus, At(0x44), 0, EfiSmbusReadBlock, FALSE, &Length, Bytes), EFI_SUCCESS);
    EXPECT_EQ(Length, 6U);
    EXPECT_EQ(Bytes[5], 6);
    // An SMBus block holds at most 32 bytes. The buffer has only 8, so the call must refuse this
    // before copying anything.
    Length = 33;
    EXPECT_EQ(Smbus->Execute(Smbus, At(0x44), 0, EfiSmbusReadBlock, FALSE, &Length, Bytes), EFI_INVALID_PARAMETER);
  });
}

class SmbusBusErrorTest : public SmbusTest, public ::testing::WithParamInterface<std::pair<int, EFI_STATUS>> {
protected:
  // The first number of the parameter pair is how many bus errors the board produces, the second
  // the status expected. GetParam already works in a constructor.
  SmbusBusErrorTest() : SmbusTest("smbus.bus-errors = " + std::to_string(GetParam().first) + "\n") {}
};

TEST_P(SmbusBusErrorTest, BusErrorsAreRetriedThreeTimesInAll) {
  Run([](EFI_PEI_SMBUS2_PPI *Smbus) {
    UINT8 Byte   = 0;
    UINTN Length = 1;
    EXPECT_EQ(Smbus->Execute(Smbus, At(0x50), 5, EfiSmbusReadByte, FALSE, &Length, &Byte), GetParam().second);
  });
}

// The two sides of the limit: after 2 errors the third attempt succeeds, while 3 errors use up all
// the attempts.
INSTANTIATE_TEST_SUITE_P(Counts, SmbusBusErrorTest,
                         ::testing::Values(std::pair{2, EFI_SUCCESS}, std::pair{3, EFI_DEVICE_ERROR}));

class SilentSmbusTest : public SmbusTest {
protected:
  SilentSmbusTest() : SmbusTest("smbus.silent = yes\n") {}
};

TEST_F(SilentSmbusTest, ATransactionThatNeverEndsTimesOut) {
  Run([](EFI_PEI_SMBUS2_PPI *Smbus) {
    UINT8 Byte   = 0;
    UINTN Length = 1;
    // Differs from the EFI_DEVICE_ERROR of an address where nobody answers.
    EXPECT_EQ(Smbus->Execute(Smbus, At(0x50), 0, EfiSmbusReadByte, FALSE, &Length, &Byte), EFI_TIMEOUT);
  });
}

class ArpTest : public SmbusTest {
protected:
  ArpTest() : SmbusTest("smbus.arp-devices = 2\n") {}
};

TEST_F(ArpTest, DevicesGetTheFirstFreeAddressesAndAHobMapsThem) {
  // Set before Run, since the policy table is a copy made inside it.
  Policy.Smbus->ReservedAddressCount = 1;
  // Reserved addresses are in 8-bit form: 0x20 stands for the 7-bit address 0x10. That is the
  // first one otherwise free, so the devices get 0x11 and 0x12.
  Policy.Smbus->ReservedAddress[0]   = 0x20;
  Run([this](EFI_PEI_SMBUS2_PPI *Smbus) {
    // TRUE resolves every device on the bus and needs no UDID or address.
    ASSERT_EQ(Smbus->ArpDevice(Smbus, TRUE, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(SmbusDevice().ArpAddresses(), (std::vector<UINT8>{0x11, 0x12}));
    UINTN                 Length = 0;
    EFI_SMBUS_DEVICE_MAP *Map    = nullptr;
    ASSERT_EQ(Smbus->GetArpMap(Smbus, &Length, &Map), EFI_SUCCESS);
    ASSERT_EQ(Length, 2 * sizeof(EFI_SMBUS_DEVICE_MAP));
    EXPECT_EQ(Map[0].SmbusDeviceAddress.SmbusDeviceAddress, 0x11U);
    EXPECT_EQ(Map[1].SmbusDeviceAddress.SmbusDeviceAddress, 0x12U);
    EXPECT_EQ(Map[0].SmbusDeviceUdid.DeviceId, 0x0010);
    auto Hobs = Board.GuidHobs(gSmbusDeviceMapHobGuid);
    ASSERT_EQ(Hobs.size(), 1U);
    // The HOB holds exactly the map; the simulated HOB list trims the alignment padding, so the
    // sizes can be compared directly.
    EXPECT_EQ(Hobs[0].size(), Length);
  });
}

TEST_F(SmbusTest, WithoutArpDevicesResolutionSucceedsWithAnEmptyMap) {
  Run([this](EFI_PEI_SMBUS2_PPI *Smbus) {
    EXPECT_EQ(Smbus->ArpDevice(Smbus, TRUE, nullptr, nullptr), EFI_SUCCESS);
    // Starts at 1, so the 0 below must have been written by GetArpMap.
    UINTN                 Length = 1;
    EFI_SMBUS_DEVICE_MAP *Map    = nullptr;
    EXPECT_EQ(Smbus->GetArpMap(Smbus, &Length, &Map), EFI_SUCCESS);
    EXPECT_EQ(Length, 0U);
    EXPECT_TRUE(Board.GuidHobs(gSmbusDeviceMapHobGuid).empty());
  });
}

class RefusingArpTest : public SmbusTest {
protected:
  RefusingArpTest() : SmbusTest("smbus.arp-devices = 1\nsmbus.arp-refuse = yes\n") {}
};

TEST_F(RefusingArpTest, ADeviceThatRefusesItsAddressIsGivenUpOnAndNotMapped) {
  Run([](EFI_PEI_SMBUS2_PPI *Smbus) {
    // Resolving the whole bus succeeds even if a device takes no address; the empty map is what
    // shows it.
    EXPECT_EQ(Smbus->ArpDevice(Smbus, TRUE, nullptr, nullptr), EFI_SUCCESS);
    UINTN                 Length = 1;
    EFI_SMBUS_DEVICE_MAP *Map    = nullptr;
    EXPECT_EQ(Smbus->GetArpMap(Smbus, &Length, &Map), EFI_SUCCESS);
    EXPECT_EQ(Length, 0U);
    EFI_SMBUS_UDID           Udid{};
    EFI_SMBUS_DEVICE_ADDRESS Address = At(0x55);
    // FALSE assigns an address to one named device, so here the refusal reaches the caller, and
    // the address passed in is left as it was.
    EXPECT_EQ(Smbus->ArpDevice(Smbus, FALSE, &Udid, &Address), EFI_DEVICE_ERROR);
    EXPECT_EQ(Address.SmbusDeviceAddress, 0x55U);
  });
}

TEST(SmbusAddresses, TheFirstFreeAddressSkipsTheFixedReservations) {
  // A zeroed structure has no policy reservations, so what is skipped below 0x10 comes from the
  // fixed list alone.
  PchSmbusPrivate Private{};
  UINT8           Address = 0;
  ASSERT_EQ(SmbusGetFreeAddress(&Private, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address, 0x10);
  // The policy's list is clamped to its 128 entries, whatever the count says.
  SmbusPreMemConfig Config{};
  Config.ReservedAddressCount = 255;
  Config.ReservedAddress[0]   = 0x20;
  SmbusInitPrivate(&Private, Config);
  EXPECT_EQ(Private.ReservedAddressCount, 128);
  // The entry 0x20 blocks 0x10 after the shift to 7 bits and leaves its neighbour 0x11 free.
  EXPECT_FALSE(SmbusIsAddressAvailable(&Private, 0x10));
  EXPECT_TRUE(SmbusIsAddressAvailable(&Private, 0x11));
}

class NotifyTest : public SmbusTest {
protected:
  // The board holds a notice from the device at 0x44 with the data 0x1234.
  NotifyTest() : SmbusTest("smbus.host-notify = 0x44 0x1234\n") {}
};

// The callback is a plain function pointer and cannot capture, so the count lives here and the
// test resets it.
unsigned          gNotified = 0;
EFI_STATUS EFIAPI OnNotify(CONST EFI_PEI_SMBUS2_PPI *Smbus, EFI_SMBUS_DEVICE_ADDRESS Address, UINTN Data) {
  gNotified++;
  // The callback talks to the bus itself; that must not dispatch the same notice again.
  UINT8                    Byte   = 0;
  UINTN                    Length = 1;
  EFI_SMBUS_DEVICE_ADDRESS Spd{};
  Spd.SmbusDeviceAddress = 0x50;
  // This transaction passes through the PPI while the notice is still being handled, which is
  // where a second dispatch would start.
  Smbus->Execute(Smbus, Spd, 0, EfiSmbusReadByte, FALSE, &Length, &Byte);
  EXPECT_EQ(Address.SmbusDeviceAddress, 0x44U);
  EXPECT_EQ(Data, 0x1234U);
  return EFI_SUCCESS;
}

TEST_F(NotifyTest, ACallbackThatUsesTheBusRunsOnce) {
  gNotified = 0;
  Run([](EFI_PEI_SMBUS2_PPI *Smbus) {
    ASSERT_EQ(Smbus->Notify(Smbus, At(0x44), 0x1234, OnNotify), EFI_SUCCESS);
    // Checked right after registration: the waiting notice is delivered within the Notify call,
    // and a nested dispatch would make the count exceed 1.
    EXPECT_EQ(gNotified, 1U);
  });
}

} // namespace
} // namespace Qz::Host::Pei
