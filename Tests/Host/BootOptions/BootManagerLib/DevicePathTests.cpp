// Device paths: the bounded walk, path comparisons and instance lists, and connecting along a path.
#include "BootFixtures.h"

using namespace Fixture;

namespace {

TEST(PathWalkTest, StopsAtTheEndOfItsBytes) {
  // One buffer, the number of bytes the walk may look at, and what the size check and the walk
  // must each give.
  struct Case {
    const char *What;
    Bytes       Path;
    UINTN       Limit; ///< 0: the whole buffer
    UINTN       Size;  ///< what ValidPathSize gives
    UINTN       Nodes;
  };
  const Bytes Good    = PciRoot() + Pci(2, 0) + End();
  // A bad path has size 0, but the walk still yields the nodes before the fault. In the third case
  // the node claims 0x40 bytes where 8 are left, so only the root is counted; in the fourth a
  // length of 3 is less than the 4-byte node header.
  const Case  Cases[] = {
       {"whole path", Good, 0, Good.size(), 2},
       {"end node outside the limit", Good, Good.size() - 1, 0, 2},
       {"node longer than the rest", PciRoot() + Bytes{1, 1, 0x40, 0} + End(), 0, 0, 1},
       {"node of length 3", PciRoot() + Bytes{1, 1, 3, 0, 0} + End(), 0, 0, 1},
       {"header cut off", PciRoot() + Bytes{1, 1}, 0, 0, 1},
       {"end of instance only", PciRoot() + EndInstance(), 0, 0, 1},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    UINTN Limit = Each.Limit != 0 ? Each.Limit : Each.Path.size();
    EXPECT_EQ(Bm::ValidPathSize(AsPath(Each.Path), Limit), Each.Size);
    UINTN Nodes = 0;
    for (Bm::PathNode Node : Bm::PathWalk(AsPath(Each.Path), Limit)) {
      // A shorter node could not hold its own header, and one of length 0 would keep the walk on
      // the same spot for ever.
      EXPECT_GE(Node.Length, 4);
      Nodes++;
    }
    EXPECT_EQ(Nodes, Each.Nodes);
  }
  // An end-of-instance node closes a path for ValidPathSize, which gives 0 for it above, whereas
  // the multi-instance check goes on to the end of the entire path.
  const Bytes Multi = PciRoot() + EndInstance() + Pci(1, 0) + End();
  EXPECT_EQ(Bm::ValidMultiPathSize(AsPath(Multi), Multi.size()), Multi.size());
}

TEST(PathCompareTest, ShorterPathsAreNeverEqual) {
  const Bytes Disk   = PciRoot() + Pci(0x17, 0) + Sata(0) + End();
  const Bytes Prefix = PciRoot() + Pci(0x17, 0) + End();
  EXPECT_TRUE(BmDevicePathEqual(AsPath(Disk), AsPath(Disk)));
  EXPECT_FALSE(BmDevicePathEqual(AsPath(Disk), AsPath(Prefix)));
  EXPECT_FALSE(BmDevicePathEqual(AsPath(Disk), nullptr));
  // The prefix test leaves the end node out of the comparison and works in one direction: the
  // controller's path is a prefix of the disk's, not the reverse.
  EXPECT_TRUE(Bm::IsPathPrefix(AsPath(Prefix), AsPath(Disk)));
  EXPECT_FALSE(Bm::IsPathPrefix(AsPath(Disk), AsPath(Prefix)));
  // These two count the end node as well. Where Prefix has its end node Disk has the SATA node, so
  // the bytes differ there.
  EXPECT_FALSE(Bm::PathBeginsWithWhole(AsPath(Disk), AsPath(Prefix)));
  EXPECT_FALSE(Bm::SameLeadingBytes(AsPath(Disk), Disk.size(), AsPath(Prefix)));
}

TEST(PathCompareTest, InstancesAreMatchedWhole) {
  // A and B carry no end node, so that they can be joined into instances or closed as paths of
  // their own.
  const Bytes A     = PciRoot() + Pci(1, 0);
  const Bytes B     = PciRoot() + Pci(2, 0);
  const Bytes Multi = A + EndInstance() + B + End();
  EXPECT_TRUE(BmMatchDevicePaths(AsPath(Multi), AsPath(B + End())));
  EXPECT_TRUE(BmMatchDevicePaths(AsPath(Multi), AsPath(A + End())));
  // The bare root begins both instances but equals neither, and a path that runs on past an
  // instance does not match it either.
  EXPECT_FALSE(BmMatchDevicePaths(AsPath(Multi), AsPath(PciRoot() + End())));
  EXPECT_FALSE(BmMatchDevicePaths(AsPath(Multi), AsPath(B + Usb(1) + End())));

  // Deleting compares over the shorter length: a longer path takes its prefix instance out.
  EFI_DEVICE_PATH_PROTOCOL *Left = BmDeleteMatchingInstance(AsPath(Multi), AsPath(B + Usb(1) + End()));
  ASSERT_NE(Left, nullptr);
  // The instance left over is closed with an end node for the entire path, in a new pool buffer
  // the caller must free.
  EXPECT_EQ(Of(Left), A + End());
  FreePool(Left);
  // Taking out the last instance leaves no path at all, which is reported as null rather than as a
  // lone end node.
  EXPECT_EQ(BmDeleteMatchingInstance(AsPath(A + End()), AsPath(A + End())), nullptr);
}

TEST(PathCompareTest, OrderedMatchUsesEachNodeOnce) {
  const Bytes Short = Pci(1, 0) + Usb(2) + End();
  // The nodes of the first path must turn up in the second in the same order, but others may lie
  // between or before them: the root is passed over here.
  EXPECT_TRUE(BmMatchDevicePathOrdered(AsPath(Short), AsPath(PciRoot() + Pci(1, 0) + Usb(2) + End())));
  EXPECT_TRUE(BmMatchDevicePathOrdered(AsPath(End()), AsPath(Short)));
  // The first Usb(2) uses up the only one in the second path, so the repeated node finds no
  // partner.
  EXPECT_FALSE(BmMatchDevicePathOrdered(AsPath(Usb(2) + Usb(2) + End()), AsPath(Usb(2) + Pci(1, 0) + End())));
  EXPECT_FALSE(BmMatchDevicePathOrdered(AsPath(PciRoot() + Short), AsPath(Short)));
}

TEST(PathCompareTest, PciNodesMustAgreeInOrder) {
  const Bytes Handle = PciRoot() + Pci(0x1C, 0) + Pci(0, 0) + End();
  // A legacy option's hardware path after its BBS node.
  EXPECT_TRUE(
      BmMatchDevicePathByPciNodes(AsPath(Handle), AsPath(PciRoot() + Pci(0x1C, 0) + Pci(0, 0) + Usb(1) + End())));
  // One differing function number is enough to fail, and so, in the next check, is a second PCI
  // node that the option's path lacks. The USB node in the matching case above does not count.
  EXPECT_FALSE(BmMatchDevicePathByPciNodes(AsPath(Handle), AsPath(PciRoot() + Pci(0x1C, 1) + Pci(0, 0) + End())));
  EXPECT_FALSE(BmMatchDevicePathByPciNodes(AsPath(Handle), AsPath(PciRoot() + Pci(0x1C, 0) + End())));
}

TEST(PathNodesTest, SataAndNvmeNodesMustBeWhole) {
  SATA_DEVICE_PATH *Sata = nullptr;
  const Bytes       Path = PciRoot() + Pci(0x17, 0) + Fixture::Sata(3, 0xFFFF) + End();
  ASSERT_TRUE(FindSataNode(AsPath(Path), &Sata));
  EXPECT_EQ(Sata->HBAPortNumber, 3);
  // The type is right, but two bytes of body cannot hold port, multiplier and LUN; accepting the
  // node would mean reading beyond it.
  EXPECT_FALSE(FindSataNode(AsPath(PciRoot() + Node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, {3, 0}) + End())));
  EXPECT_FALSE(FindNvmeNode(AsPath(Path)));
  EXPECT_TRUE(IsUsbDevicePath(AsPath(PciRoot() + Usb(1) + End())));
}

TEST(SectorBufferTest, OnlyIntoAnEmptyPointer) {
  VOID *Buffer = nullptr;
  ASSERT_EQ(AllocateSectorBuffer(&Buffer), EFI_SUCCESS);
  // The pointer still holds the first buffer, and overwriting it would lose that buffer.
  EXPECT_EQ(AllocateSectorBuffer(&Buffer), EFI_INVALID_PARAMETER);
  FreePool(Buffer);
}

TEST(ConnectTest, ConnectsEachControllerAlongThePath) {
  const Bytes Root         = PciRoot() + End();
  const Bytes Bridge       = PciRoot() + Pci(0x1C, 0) + End();
  const Bytes Disk         = PciRoot() + Pci(0x1C, 0) + Pci(0, 0) + End();
  EFI_HANDLE  RootHandle   = PathHandle(Root);
  EFI_HANDLE  BridgeHandle = PathHandle(Bridge);
  EFI_HANDLE  DiskHandle   = PathHandle(Disk);
  EFI_HANDLE  Matching     = nullptr;
  // A handle for the complete path exists already, so the closest match is the disk itself: one
  // connect call goes to it, and none to the root or the bridge.
  EXPECT_EQ(EfiBootManagerConnectDevicePath(AsPath(Disk), &Matching), EFI_SUCCESS);
  EXPECT_EQ(Matching, DiskHandle);
  const auto &Calls = Qz::Host::Boot::Connected();
  ASSERT_EQ(Calls.size(), 1U);
  EXPECT_EQ(Calls[0].Controller, DiskHandle);
  (void)RootHandle;
  (void)BridgeHandle;
}

TEST(ConnectTest, EndsWhenNoDriverTakesThePathFurther) {
  const Bytes Root       = PciRoot() + End();
  EFI_HANDLE  RootHandle = PathHandle(Root);
  const Bytes Wanted     = PciRoot() + Pci(3, 0) + End();
  // No handle ever appears for the PCI node, so the loop has to notice the lack of progress and
  // end instead of connecting the root again and again.
  EXPECT_EQ(EfiBootManagerConnectDevicePath(AsPath(Wanted)), EFI_NOT_FOUND);
  // The root was connected once, then the dispatcher was asked for new drivers, which it did not have.
  EXPECT_EQ(Qz::Host::Boot::Connected().size(), 1U);
  EXPECT_EQ(Qz::Host::Boot::Connected()[0].Controller, RootHandle);
  EXPECT_EQ(Qz::Host::Dxe::Dispatches(), 1U);
  EXPECT_EQ(EfiBootManagerConnectDevicePath(nullptr), EFI_INVALID_PARAMETER);
}

TEST(ConnectTest, ConnectAllConnectsEveryHandleThenDispatches) {
  const Bytes Root = PciRoot() + End(), Device = PciRoot() + Pci(1, 0) + End();
  PathHandle(Root);
  PathHandle(Device);
  // Both handles are connected, and still the result is "not found": it reflects the dispatcher
  // having no new driver to start, not a failed connect.
  EXPECT_EQ(EfiBootManagerConnectAll(), EFI_NOT_FOUND);
  ASSERT_EQ(Qz::Host::Boot::Connected().size(), 2U);
  EXPECT_TRUE(Qz::Host::Boot::Connected()[0].Recursive);
  EXPECT_EQ(Qz::Host::Dxe::Dispatches(), 1U);
}

} // namespace
