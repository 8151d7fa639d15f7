// Publication of the memory: the resource HOBs, PEI memory, the SMRAM and ACPI-variable HOBs and the information
// HOB, over stand-ins of the HOB list and PEI services that keep every HOB at its exact size, so that a write past
// a HOB's data is caught.
#include <Host.h>

#include <cstring>
#include <map>
#include <memory>

#include "HostRecord.h"
#include "MemoryPublish.h"
#include "ServiceTable.h"
#include <Guid/MemoryInfoHob.h>
#include <Guid/SaHobs.h>

extern "C" {
#include <Guid/SmramMemoryReserve.h>
#include <Library/HobLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PeiServicesLib.h>
}

namespace {

// Runs the publication code against an in-memory World and checks what it leaves there. The
// library functions and the service table entries defined here all work on the World that Now
// points to, so HOBs, resource ranges, PEI memory, host bridge registers and pattern writes can be
// inspected afterwards. The Publication fixture describes an 8 GB machine with a fixed low memory
// map, and each test changes what it needs before calling Publish or a single function. SetUp must
// set Now before the first HOB is built, because BuildGuidHob already stores into it.
constexpr EFI_GUID SmramGuid        = {0x6DADF1D1, 0xD4CC, 0x4910, {0xBB, 0x6E, 0x82, 0xB1, 0xFD, 0x80, 0xFF, 0x3D}};
constexpr EFI_GUID AcpiVariableGuid = {0xAF9FFD67, 0xEC10, 0x488A, {0x9D, 0xFC, 0x6C, 0xBF, 0x5E, 0xE2, 0x2C, 0x2E}};
constexpr EFI_GUID MemoryTypeGuid   = {0x4C19049F, 0x4137, 0x4DD3, {0x9C, 0x10, 0x8B, 0x97, 0xA8, 0x3F, 0xFD, 0xFA}};
constexpr EFI_GUID InfoGuid         = MEMORY_INFO_HOB_GUID;
constexpr UINT32   PciExpressBase   = 0xF8000000;

struct Resource {
  EFI_RESOURCE_TYPE           Type;
  EFI_RESOURCE_ATTRIBUTE_TYPE Attributes;
  UINT64                      Base, Length;
  bool                        operator==(const Resource &) const = default;
};

/// The HOB list: GUID HOBs in exactly as many bytes as they have (header and data), resource HOBs, PEI memory,
/// and a sparse physical memory for the pattern fill.
struct World {
  // Each HOB is a separate heap block, so the pointers handed out by BuildGuidHob stay valid when
  // this vector grows.
  std::vector<std::unique_ptr<UINT8[]>> Hobs;
  std::vector<UINTN>                    HobSizes;
  std::vector<Resource>                 Resources;
  UINT64                                PeiBase = 0, PeiLength = 0;
  unsigned                              Installs = 0;
  std::map<UINT64, UINT32>              Memory;
  std::map<UINT32, UINT32>              Config; // host bridge registers by offset
};
World *Now;

// Returns pointers to the data behind the header, in the order the HOBs were built. Only the name
// is compared, so a HOB whose name has been overwritten drops out of the result; the SMRAM test
// relies on this.
std::vector<const UINT8 *> GuidHobs(const EFI_GUID &Guid) {
  std::vector<const UINT8 *> Found;
  for (const auto &Each : Now->Hobs) {
    if (CompareGuid(&reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Each.get())->Name, &Guid)) {
      Found.push_back(Each.get() + sizeof(EFI_HOB_GUID_TYPE));
    }
  }
  return Found;
}

UINT32 EFIAPI ServiceMmioRead32(UINT32 Address) {
  // A register that no test has set reads as 0, because the map creates a zero entry on first
  // access.
  return Now->Config[Address - PciExpressBase];
}
UINT8 EFIAPI ServiceMmioRead8(UINT32 Address) {
  // Gives the low byte of the entry stored under exactly this offset. Offset 0x89 is a separate
  // entry, not the second byte of 0x88.
  return static_cast<UINT8>(Now->Config[Address - PciExpressBase]);
}
VOID EFIAPI ServiceMmioWrite8(UINT32 Address, UINT8 Value) {
  // Replaces the whole entry, so the upper 24 bits of a dword stored at the same offset are lost.
  Now->Config[Address - PciExpressBase] = Value;
}
UINT32 EFIAPI ServicePciExpressOffset(UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register) {
  // This is the PCI Express configuration layout: 4 KB for each function, 32 KB for each device
  // and 1 MB for each bus. For bus 0, device 0, function 0 the result is the bare register offset,
  // which is how the Config keys are chosen.
  return static_cast<UINT32>(Bus) << 20 | Device << 15 | Function << 12 | Register;
}

} // namespace

extern "C" {

VOID *EFIAPI BuildGuidHob(CONST EFI_GUID *Guid, UINTN DataLength) {
  const UINTN Size = sizeof(EFI_HOB_GUID_TYPE) + DataLength;
  auto       &Hob  = Now->Hobs.emplace_back(std::make_unique<UINT8[]>(Size));
  Now->HobSizes.push_back(Size);
  auto *Header             = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob.get());
  Header->Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
  // HOB lengths are multiples of 8, so 24 bytes of header and 20 of data, 44 in all, would be
  // recorded as 48. The allocation keeps the unrounded size, so a write into the padding is
  // already out of bounds.
  Header->Header.HobLength = static_cast<UINT16>((Size + 7) & ~UINTN{7});
  Header->Name             = *Guid;
  return Hob.get() + sizeof(EFI_HOB_GUID_TYPE);
}

// Unlike GuidHobs this returns the HOB header, as the library function does, and null when no HOB
// carries the name.
VOID *EFIAPI GetFirstGuidHob(CONST EFI_GUID *Guid) {
  for (const auto &Each : Now->Hobs) {
    if (CompareGuid(&reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Each.get())->Name, Guid)) {
      return Each.get();
    }
  }
  return nullptr;
}

VOID EFIAPI BuildResourceDescriptorHob(EFI_RESOURCE_TYPE Type, EFI_RESOURCE_ATTRIBUTE_TYPE Attributes,
                                       EFI_PHYSICAL_ADDRESS Start, UINT64 Length) {
  Now->Resources.push_back({Type, Attributes, Start, Length});
}

EFI_STATUS EFIAPI PeiServicesInstallPeiMemory(EFI_PHYSICAL_ADDRESS Base, UINT64 Length) {
  Now->PeiBase   = Base;
  Now->PeiLength = Length;
  Now->Installs++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiServicesLocatePpi(CONST EFI_GUID *, UINTN, EFI_PEI_PPI_DESCRIPTOR **, VOID **) {
  // No PPI can be found in these tests, so the publication has to succeed without one.
  return EFI_NOT_FOUND;
}

UINT32 EFIAPI MmioWrite32(UINTN Address, UINT32 Value) {
  // Only addresses that are written or read get an entry, so an empty map proves that the pattern
  // fill did not touch memory.
  Now->Memory[Address] = Value;
  return Value;
}
UINT32 EFIAPI MmioRead32(UINTN Address) {
  return Now->Memory[Address];
}

} // extern "C"

namespace {

constexpr UINT64 Mb = 1ULL << 20;

/// A copy of a packed field, which the test macros cannot bind to.
template <class T>
T ValueOf(T Field) {
  return Field;
}
// The two values differ in one bit, 0x4, which is the tested attribute of a resource descriptor.
constexpr EFI_RESOURCE_ATTRIBUTE_TYPE Tested = 0x3C07, Untested = 0x3C03;

class Publication : public testing::Test {
protected:
  void SetUp() override {
    Now                                  = &mWorld;
    mHost                                = static_cast<MrcHostRecord *>(AllocateZeroPool(sizeof(MrcHostRecord)));
    mTable                               = static_cast<MrcServiceTable *>(AllocateZeroPool(sizeof(MrcServiceTable)));
    mTable->Platform.MmioRead32          = ServiceMmioRead32;
    mTable->Platform.MmioRead8           = ServiceMmioRead8;
    mTable->Platform.MmioWrite8          = ServiceMmioWrite8;
    mTable->Platform.GetPciExpressOffset = ServicePciExpressOffset;
    auto &In                             = mHost->Input;
    auto &Out                            = mHost->Output;
    In.Services                          = mTable;
    In.PciExpressBase                    = PciExpressBase;
    // 8 GB, 32 MB for the engine, 2 GB of MMIO, graphics 64 + 8 MB, TSEG 4 + 4 MB, remap on.
    In.TsegMb               = 8;
    In.TsegOutsideSmramMb   = 4;
    // The bases are in MB and the regions follow each other without a gap: TSEG at 0x7B0 takes 8
    // MB, the GTT at 0x7B8 takes 8 MB, and graphics memory at 0x7C0 takes 64 MB and ends at 0x800,
    // which is 2 GB. TopOfUsableLowBytes is the TSEG base in bytes, so the two must be changed
    // together.
    Out.TsegBase            = 0x7B0;
    Out.GttBase             = 0x7B8;
    Out.GttSizeMb           = 8;
    Out.GraphicsStolenBase  = 0x7C0;
    Out.GraphicsStolenMb    = 64;
    Out.TopOfUsableLowBytes = 0x7B000000;
    Out.TotalMemoryMb       = 8192;
    // Two 64-bit values with the low dword first: 0x200000000 at 0xA0 and 0x27E000000 at 0xA8.
    // They are the ends of the two ranges above 4 GB that the reference map expects.
    mWorld.Config[0xA0]     = 0x00000000;
    mWorld.Config[0xA4]     = 0x2;
    mWorld.Config[0xA8]     = 0x7E000000;
    mWorld.Config[0xAC]     = 0x2;
    // The type information: 0x3F0 pages, ended by the type that closes the list in this EDK II.
    const UINT32 Types[] = {10, 0x100, 9, 0x2F0, 16, 0};
    CopyMem(BuildGuidHob(&MemoryTypeGuid, sizeof(Types)), Types, sizeof(Types));
  }
  void TearDown() override {
    FreePool(mHost);
    FreePool(mTable);
  }
  // The S3 range is passed in every boot mode, but the tests expect it to be used only on a
  // resume. PeiSize is the size asked for, before the type information is taken off.
  EFI_STATUS Publish(EFI_BOOT_MODE Mode = BOOT_WITH_FULL_CONFIGURATION, UINT64 PeiSize = 64 * Mb) {
    SaMiscPreMemConfig SaMisc{};
    SaMisc.S3MemoryBase   = 0x30000000;
    SaMisc.S3MemoryLength = 0x1000000;
    return MrcPublishSystemMemory(*mHost, nullptr, Mode, SaMisc, PeiSize);
  }
  World            mWorld;
  MrcHostRecord   *mHost  = nullptr;
  MrcServiceTable *mTable = nullptr;
};

TEST_F(Publication, TheReferenceMapBecomesResourceHobsPeiMemoryAndSmram) {
  ASSERT_EQ(Publish(), EFI_SUCCESS);
  // The vectors are compared element by element, so the order of the HOBs counts too. The 64 MB
  // range for PEI memory comes first, and the range from 0x100000 ends at 0x77000000, exactly
  // where it begins.
  const std::vector<Resource> Expected = {
      {EFI_RESOURCE_SYSTEM_MEMORY, Tested, 0x77000000, 0x4000000},
      {EFI_RESOURCE_SYSTEM_MEMORY, Tested, 0, 0xA0000},
      {EFI_RESOURCE_MEMORY_RESERVED, 0, 0xA0000, 0x60000},
      {EFI_RESOURCE_SYSTEM_MEMORY, Tested, 0x100000, 0x76F00000},
      {EFI_RESOURCE_MEMORY_RESERVED, 0, 0x7B000000, 0x800000},
      {EFI_RESOURCE_MEMORY_RESERVED, 0, 0x7B800000, 0x800000},
      {EFI_RESOURCE_MEMORY_RESERVED, 0, 0x7C000000, 0x4000000},
      {EFI_RESOURCE_SYSTEM_MEMORY, Untested, 0x100000000, 0x100000000},
      {EFI_RESOURCE_SYSTEM_MEMORY, Untested, 0x200000000, 0x7E000000},
  };
  EXPECT_EQ(mWorld.Resources, Expected);
  EXPECT_EQ(mWorld.PeiBase, 0x77000000U);
  // Of the 64 MB asked for, the type information takes (0x3F0 + 16) pages of 4 KB, which is
  // 0x400000, so 0x4000000 - 0x400000 = 0x3C00000 is left.
  EXPECT_EQ(mWorld.PeiLength, 0x3C00000U);
  EXPECT_EQ(mWorld.Installs, 1U);
  EXPECT_EQ(mWorld.Config[0x88] & 8, 8U) << "TSEG is enabled in the host bridge";

  // The first 4 KB of TSEG is split off and allocated; only the new SMRAM HOB keeps its name.
  const auto Smram = GuidHobs(SmramGuid);
  ASSERT_EQ(Smram.size(), 1U);
  const auto *Block = reinterpret_cast<const EFI_SMRAM_HOB_DESCRIPTOR_BLOCK *>(Smram[0]);
  ASSERT_EQ(Block->NumberOfSmmReservedRegions, 2U);
  EXPECT_EQ(Block->Descriptor[0].PhysicalStart, 0x7B000000U);
  EXPECT_EQ(Block->Descriptor[0].PhysicalSize, 0x1000U);
  // The two states differ in bit 0x10, the allocated flag, which keeps the SMM code from handing
  // out the first page again.
  EXPECT_EQ(Block->Descriptor[0].RegionState, 0x1AU);
  EXPECT_EQ(Block->Descriptor[1].PhysicalStart, 0x7B001000U);
  // TSEG has 8 MB, of which 4 MB lie outside SMRAM. The remaining 0x400000 less the split-off
  // 0x1000 gives 0x3FF000.
  EXPECT_EQ(Block->Descriptor[1].PhysicalSize, 0x3FF000U);
  EXPECT_EQ(Block->Descriptor[1].RegionState, 0x0AU);
  const auto Acpi = GuidHobs(AcpiVariableGuid);
  ASSERT_EQ(Acpi.size(), 1U);
  EXPECT_EQ(std::memcmp(Acpi[0], &Block->Descriptor[0], sizeof(EFI_SMRAM_DESCRIPTOR)), 0);

  // Boot mode 0 writes one dword per 256 KB.
  EXPECT_EQ(mWorld.Memory[0x100000], 0x5A5A5A5AU);
  EXPECT_EQ(mWorld.Memory[0x140000], 0x5A5A5A5AU);
  // Uses count because the index operator would insert a zero entry for an address that was not
  // written.
  EXPECT_EQ(mWorld.Memory.count(0x100004), 0U);
}

TEST_F(Publication, WithoutTsegThereIsNoSmramToSplitAndNoAcpiVariable) {
  mHost->Input.TsegMb = 0;
  ASSERT_EQ(Publish(), EFI_SUCCESS);
  EXPECT_EQ(mWorld.Installs, 1U);
  EXPECT_TRUE(GuidHobs(AcpiVariableGuid).empty());
  const auto Smram = GuidHobs(SmramGuid);
  ASSERT_EQ(Smram.size(), 1U) << "the old HOB stays when there is nothing to split";
  EXPECT_EQ(reinterpret_cast<const EFI_SMRAM_HOB_DESCRIPTOR_BLOCK *>(Smram[0])->NumberOfSmmReservedRegions, 0U);
}

TEST_F(Publication, PeiMemoryThatFitsNowhereIsRefusedBeforeAnythingIsBuilt) {
  // The first size, 2 GB, is larger than all memory below 0x7B000000. The second value is just a
  // marker for the other case, where the size passed on is 0x400000.
  for (const UINT64 PeiSize : {UINT64{0x80000000}, UINT64{0x100000}}) {
    mWorld.Resources.clear();
    // 4 MB asked for and 4 MB of type information: nothing would be left for PEI memory.
    EXPECT_EQ(Publish(BOOT_WITH_FULL_CONFIGURATION, PeiSize == 0x100000 ? 0x410000 - 0x10000 : PeiSize),
              EFI_OUT_OF_RESOURCES)
        << PeiSize;
    EXPECT_TRUE(mWorld.Resources.empty());
    EXPECT_EQ(mWorld.Installs, 0U);
    EXPECT_TRUE(mWorld.Memory.empty()) << "no pattern fill";
  }
}

TEST_F(Publication, AnS3ResumeTakesThePlatformsRangeAndTestsNothing) {
  ASSERT_EQ(Publish(BOOT_ON_S3_RESUME), EFI_SUCCESS);
  EXPECT_EQ(mWorld.PeiBase, 0x30000000U);
  EXPECT_EQ(mWorld.PeiLength, 0x1000000U);
  ASSERT_FALSE(mWorld.Resources.empty());
  // On a resume no tested range for PEI memory stands in front, so the list opens with the low 640
  // KB.
  EXPECT_EQ(mWorld.Resources[0], (Resource{EFI_RESOURCE_SYSTEM_MEMORY, Untested, 0, 0xA0000}));
  EXPECT_TRUE(mWorld.Memory.empty());
}

TEST_F(Publication, TheTypeInformationEndsAtTheFirstClosingType) {
  // The HOB of the fixture ends with type 16; the sum stops there and does not read past the HOB.
  EXPECT_EQ(GetMemoryTypeInfoPages(), (0x3F0U + 16) * 4096);
}

TEST_F(Publication, TheInformationHobDescribesTheDimmsFromTheSavedIdentity) {
  auto &Out         = mHost->Output;
  auto &Save        = mHost->Save;
  Out.DataRate      = 2400;
  Out.DramType      = MrcDramType::Ddr4;
  Out.TotalMemoryMb = 8192;
  auto &Dimm        = Out.Channels[0].Dimms[0];
  Dimm.State        = MrcRecordState::Present;
  Dimm.SizeMb       = 8192;
  Dimm.Ranks        = 1;
  MrcDimmIdentity Identity{};
  Identity.SpdDramType = 0x0C;
  // In the SPD coding, 3 in the low bits is a 64-bit bus (8 << 3), and clear extension bits mean
  // no ECC. This fits the width and the error correction expected below.
  Identity.BusWidth    = 0x03;
  // The maker's id is stored low byte first, so 0x80 and 0xCE read back as 0xCE80.
  Identity.Module[0]   = 0x80;
  Identity.Module[1]   = 0xCE;
  const char Part[]    = "M471A1K43CB1-CTD   ";
  // Twenty bytes are the 19 characters, trailing blanks included, and the terminator.
  CopyMem(&Identity.Module[9], Part, 20);
  Save.Channels[0].Identity[0] = Identity;
  MrcBuildMemoryInfoHob(*mHost);
  const auto Hobs = GuidHobs(InfoGuid);
  ASSERT_EQ(Hobs.size(), 1U);
  // The HOB was built last, so its size is at the back. It has to match the whole structure,
  // header included.
  ASSERT_EQ(mWorld.HobSizes.back(), sizeof(MemoryInfoHob));
  // MemoryInfoHob begins with the GUID header, while GuidHobs points behind it, so the pointer is
  // moved back by that header.
  const auto *Info = reinterpret_cast<const MemoryInfoHob *>(Hobs[0] - sizeof(EFI_HOB_GUID_TYPE));
  EXPECT_EQ(Info->Revision, 1);
  EXPECT_EQ(ValueOf(Info->DataWidth), 64);
  EXPECT_EQ(ValueOf(Info->TotalMemoryMb), 8192U);
  EXPECT_EQ(ValueOf(Info->DataRate), 2400U);
  EXPECT_EQ(ValueOf(Info->ErrorCorrection), MemoryErrorCorrection::None);
  EXPECT_EQ(ValueOf(Info->Channels[0].Dimms[0].ManufacturerId), 0xCE80);
  EXPECT_EQ(std::memcmp(Info->Channels[0].Dimms[0].PartNumber, Part, 20), 0);
  EXPECT_EQ(ValueOf(Info->Channels[0].Dimms[1].SizeMb), 0U);
}

} // namespace
