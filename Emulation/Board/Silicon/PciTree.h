// The devices behind the root ports: cards, the bridges in front of them and the cards' option ROMs. A board file
// names what sits behind each root port as a chain, from the device right behind the port downwards:
//
//   slot.peg0 = bridge bridge gpu      # behind the first graphics port: two bridges, then the card "gpu"
//   slot.rp2  = gpu                    # behind the PCH's third root port (whose configuration space this model serves)
//   device.gpu.id = 0x1B8110DE         # vendor in bits 15:0, device in bits 31:16
//   device.gpu.class = 0x0300          # class word: 0x0300 display, 0x0604 bridge, ...
//   device.gpu.bars = 0x10000000 0x1000000   # memory BAR sizes (power of two); "64" after a size makes it 64-bit
//   device.gpu.rom = Roms/Legacy.rom   # the option ROM's bytes; device.gpu.rom-size sizes its BAR (default: file)
//   device.gpu.link = 3 16             # the card's highest link speed and width (PCI Express capability)
//   device.gpu.capabilities = loop     # a capability list that points back at itself
//
// Configuration cycles reach a device only through the bus numbers that the bridges above it hold and only while
// the root port's link is up; everything else reads all ones. A ROM decodes only with its enable bit, memory
// decode on, and every window on its path open; a read inside its BAR but outside those windows ends the boot, as
// it would hit some other device.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

namespace Emulation::Silicon {

class PciTree final : public Device, public PciFabric {
public:
  /// A root port as the tree sees it: its type-1 header and whether its link forwards cycles.
  class Port {
  public:
    virtual ~Port()                            = default;
    virtual U32  HeaderDword(U32 Offset) const = 0;
    virtual bool Forwards() const              = 0;
  };

  /// The link end of the first device behind a port.
  struct Link {
    U32 Identifier;
    U8  Speed;
    U8  Width;
  };

  explicit PciTree(const Wiring &Wires);
  ~PciTree() override;

  void Reset(ResetKind Kind) override;
  void Describe(Report &Out) const override;

  /// What the first device of a slot's chain trains to; nothing for an empty slot.
  std::optional<Link> SlotLink(const std::string &Slot) const;
  /// The configuration space of the device at Depth of a slot's chain (0: right behind the port), or nullptr.
  const RegisterStore *NodeConfig(const std::string &Slot, unsigned Depth) const;
  /// The highest offset that the firmware read of that device's ROM; -1 when it read none.
  long RomHighestRead(const std::string &Slot, unsigned Depth) const;
  /// Routes the buses behind Upstream to the chain of Slot.
  void Attach(const std::string &Slot, Port &Upstream);

  bool Read(PciFunction Function, U32 Offset, unsigned Size, U64 &Value) override;
  bool Write(PciFunction Function, U32 Offset, unsigned Size, U64 Value) override;

  struct Node;
  struct Chain;
  class RootPortConfig;
  class RomWindow;

private:
  Node *Find(PciFunction Function);

  Bus                                         &mBus;
  std::vector<std::unique_ptr<Chain>>          mChains;
  std::vector<std::unique_ptr<RootPortConfig>> mRootPorts;
};

} // namespace Emulation::Silicon
