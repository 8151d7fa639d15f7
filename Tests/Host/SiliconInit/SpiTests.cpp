// The SPI PPI against the board's flash controller.
#include "Pch/PchLib.h"
#include "Pch/Spi.h"
#include "SiliconFixture.h"

namespace Qz::Host::Pei {
namespace {

class SpiTest : public SiliconTest {
protected:
  explicit SpiTest(const std::string &Text = "spi.cpu-strap = 0x1234\n") : SiliconTest(Text) {}

  Outcome Run(const std::function<void(SpiPpi *)> &Body) {
    return Board.Boot([&] {
      Enter();
      auto *Spi = static_cast<SpiPpi *>(Board.Locate(gSpiPpiGuid));
      ASSERT_NE(Spi, nullptr);
      Body(Spi);
    });
  }

  std::vector<UINT32> Counts(UINT8 Code) {
    std::vector<UINT32> Found;
    for (const auto &Cycle : SpiDevice().Cycles()) {
      if (Cycle.Code == Code) {
        Found.push_back(Cycle.Count);
      }
    }
    return Found;
  }

  /// The SMI enable and the BIOS control byte, which every cycle must leave as it found them.
  std::pair<UINT32, UINT8> Guarded() {
    return {IoRead32(0x1830), PciExpressRead8(PCI_EXPRESS_LIB_ADDRESS(0, 31, 5, 0xDC))};
  }
};

TEST_F(SpiTest, WritesSplitAtPagesAndTheWindowAndReadBack) {
  Run([this](SpiPpi *Spi) {
    IoWrite32(0x1830, 1);
    auto               Before = Guarded();
    std::vector<UINT8> Data(100);
    for (size_t Index = 0; Index < Data.size(); Index++) {
      Data[Index] = static_cast<UINT8>(Index ^ 0x5A);
    }
    ASSERT_EQ(Spi->FlashWrite(Spi, SpiRegion::Bios, 0xF4, 100, Data.data()), EFI_SUCCESS);
    EXPECT_EQ(Counts(2), (std::vector<UINT32>{8, 4, 64, 24}));
    std::vector<UINT8> Back(100);
    ASSERT_EQ(Spi->FlashRead(Spi, SpiRegion::Bios, 0xF4, 100, Back.data()), EFI_SUCCESS);
    EXPECT_EQ(Back, Data);
    EXPECT_EQ(Guarded(), Before);
  });
}

TEST_F(SpiTest, ErasesUse64KbBlocksOnlyWhenTheWholeRestFits) {
  Run([this](SpiPpi *Spi) {
    ASSERT_EQ(Spi->FlashErase(Spi, SpiRegion::Bios, 0, 0x20000), EFI_SUCCESS);
    EXPECT_EQ(Counts(4).size(), 2U);
    EXPECT_TRUE(Counts(3).empty());
    ASSERT_EQ(Spi->FlashErase(Spi, SpiRegion::Bios, 0x40000, 0x11000), EFI_SUCCESS);
    EXPECT_EQ(Counts(3).size(), 17U);
    EXPECT_EQ(Spi->FlashErase(Spi, SpiRegion::Bios, 0x800, 0x1000), EFI_INVALID_PARAMETER);
  });
}

TEST_F(SpiTest, RangesThatWrapOrLeaveTheRegionAreRefusedWithoutACycle) {
  Run([this](SpiPpi *Spi) {
    UINT8 Buffer[0x100] = {};
    EXPECT_EQ(Spi->FlashErase(Spi, SpiRegion::Bios, 0xFFFFF000, 0x2000), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Spi->FlashRead(Spi, SpiRegion::Descriptor, 0xF80, 0x100, Buffer), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Spi->FlashReadStatus(Spi, 65, Buffer), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Spi->ReadPchSoftStrap(Spi, 0x7C, 8, Buffer), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Spi->FlashReadSfdp(Spi, SpiComponent::Second, 0, 4, Buffer), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(SpiDevice().Cycles().empty());
    UINT32 Base = 0, Size = 0;
    EXPECT_EQ(Spi->GetRegionAddress(Spi, static_cast<SpiRegion>(7), &Base, &Size), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Spi->GetRegionAddress(Spi, SpiRegion::Gbe, &Base, &Size), EFI_DEVICE_ERROR);
    EXPECT_EQ(Spi->GetRegionAddress(Spi, SpiRegion::Bios, &Base, &Size), EFI_SUCCESS);
    EXPECT_EQ(Base, 0x800000U);
    EXPECT_EQ(Size, 0x800000U);
  });
}

TEST_F(SpiTest, StrapsComeFromTheDescriptorAndTheOverride) {
  Run([](SpiPpi *Spi) {
    UINT8 Length[2] = {};
    ASSERT_EQ(Spi->ReadCpuSoftStrap(Spi, 0, 0, Length), EFI_SUCCESS);
    EXPECT_EQ(Length[0] | Length[1] << 8, 8);
    UINT16 Strap = 0xFFFF;
    ASSERT_EQ(PchCpuStrapAccess(StrapAction::Get, &Strap), EFI_SUCCESS);
    EXPECT_EQ(Strap, 0x1234);
    Strap = 0x0004;
    ASSERT_EQ(PchCpuStrapAccess(StrapAction::Set, &Strap), EFI_SUCCESS);
    Strap = 0;
    ASSERT_EQ(PchCpuStrapAccess(StrapAction::Get, &Strap), EFI_SUCCESS);
    EXPECT_EQ(Strap, 0x0004);
  });
}

TEST_F(SpiTest, CyclesThatTheControllerRefusesAreDeviceErrors) {
  Run([this](SpiPpi *Spi) {
    IoWrite32(0x1830, 1);
    auto  Before = Guarded();
    UINT8 Byte   = 0;
    // The descriptor region is readable but not writable for the host.
    EXPECT_EQ(Spi->FlashWrite(Spi, SpiRegion::Descriptor, 0, 1, &Byte), EFI_DEVICE_ERROR);
    EXPECT_EQ(Spi->FlashRead(Spi, SpiRegion::Me, 0, 1, &Byte), EFI_DEVICE_ERROR);
    EXPECT_EQ(Guarded(), Before);
  });
}

class ProtectedSpiTest : public SpiTest {
protected:
  ProtectedSpiTest() : SpiTest("spi.write-protect = yes\nspi.cpu-strap = 0x1234\n") {}
};

TEST_F(ProtectedSpiTest, WritesAndErasesAreDeniedAndNothingIsLeftChanged) {
  Run([this](SpiPpi *Spi) {
    IoWrite32(0x1830, 1);
    auto  Before = Guarded();
    UINT8 Byte   = 0;
    EXPECT_EQ(Spi->FlashWrite(Spi, SpiRegion::Bios, 0, 1, &Byte), EFI_ACCESS_DENIED);
    EXPECT_EQ(Spi->FlashErase(Spi, SpiRegion::Bios, 0, 0x1000), EFI_ACCESS_DENIED);
    EXPECT_EQ(Guarded(), Before);
    EXPECT_TRUE(SpiDevice().Cycles().empty());
  });
}

} // namespace
} // namespace Qz::Host::Pei

namespace Qz::Host::Pei {
namespace {

class DamagedRegionTest : public SpiTest {
protected:
  // The BIOS region's base lies above its limit.
  DamagedRegionTest() : SpiTest("spi.regions = 0 0x00010020\n") {}
};

TEST_F(DamagedRegionTest, ARegionWhoseBaseLiesAboveItsLimitIsADeviceError) {
  Run([this](SpiPpi *Spi) {
    UINT32 Base = 0, Size = 0;
    EXPECT_EQ(Spi->GetRegionAddress(Spi, SpiRegion::Bios, &Base, &Size), EFI_DEVICE_ERROR);
    UINT8 Byte = 0;
    EXPECT_EQ(Spi->FlashRead(Spi, SpiRegion::Bios, 0, 1, &Byte), EFI_DEVICE_ERROR);
    EXPECT_TRUE(SpiDevice().Cycles().empty());
  });
}

} // namespace
} // namespace Qz::Host::Pei
