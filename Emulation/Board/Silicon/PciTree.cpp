// The devices behind the root ports, routed by the bus numbers that the firmware gives the bridges.
#include "Emulation/Board/Silicon/PciTree.h"

#include <algorithm>

namespace Emulation::Silicon {

namespace {

constexpr U32      Command = 0x04, Status = 0x06, ClassWord = 0x0A, HeaderType = 0x0E, Bar0 = 0x10;
constexpr U32      BusNumbers = 0x18, MemoryWindow = 0x20, CapabilityPointer = 0x34, EndpointRomBar = 0x30;
constexpr U32      BridgeControl = 0x3C, PcieCapability = 0x40;
constexpr U16      ClassBridge  = 0x0604;
constexpr unsigned MemoryDecode = 1;

/// The PCH root-port controllers' devices, four ports each (the function follows the controller's port map).
constexpr U8 RootPortDevices[] = {28, 28, 29, 29, 27, 27};

// Low half of Window gives the base and high half the limit, both in 1 MB steps: 0x90109000 opens
// 0x90000000 to 0x901FFFFF. A window is shut only by a base above its limit; the all-zero value
// after a reset still covers the lowest megabyte. The whole access must fit, not just its first
// byte.
bool WindowHolds(U32 Window, U64 Address, unsigned Size) {
  const U64 Base  = U64{Window & 0xFFF0} << 16;
  const U64 Limit = (U64{Window} & 0xFFF00000) | 0xFFFFF;
  return Base <= Limit && Address >= Base && Address + Size - 1 <= Limit;
}

} // namespace

// One device of a chain: its configuration space as the firmware sees it, and the fixed properties
// from the board file that Reset rebuilds that space from.
struct PciTree::Node {
  std::string                Name;
  RegisterStore              Config{0x1000};
  U32                        Id     = 0;
  U16                        Class  = 0;
  bool                       Bridge = false;
  // Zero marks a register without a BAR of its own: either it is not implemented or it is the
  // upper half of a 64-bit pair.
  U64                        BarSize[6]{};
  // Set on the lower register of a pair; the register after it then holds address bits 63:32.
  bool                       Bar64[6]{};
  std::vector<U8>            Rom;
  U32                        RomSize  = 0;
  ClaimId                    RomClaim = 0;
  std::unique_ptr<RomWindow> Window;
  std::optional<Link>        LinkEnd;
  bool                       LoopingCapabilities = false;
  // Means something only while RomRead is set, since 0 is also what a one-byte read at the start
  // of the ROM leaves.
  U32                        RomHighestRead      = 0;
  bool                       RomRead             = false;

  // Clears bus numbers, command bits and windows along with everything else, so devices further
  // down stay unreachable until the firmware numbers the bridges again. The bus's claim on the ROM
  // is not touched here; PciTree::Reset turns it off.
  void Reset() {
    Config.Clear();
    Config.Set32(0, Id);
    Config.Set16(ClassWord, Class);
    Config.Set8(HeaderType, Bridge ? 1 : 0);
    for (unsigned Index = 0; Index < 6; Index++) {
      Config.Set32(Bar0 + 4 * Index, Bar64[Index] ? 0x4 : 0);
    }
    if (LinkEnd) {
      // Status bit 4 announces a capability list; the pointer at 0x34 then leads to its first
      // entry.
      Config.Set16(Status, 1U << 4);
      Config.Set8(CapabilityPointer, PcieCapability);
      Config.Set8(PcieCapability, 0x10);
      Config.Set8(PcieCapability + 1, LoopingCapabilities ? PcieCapability : 0);
      // Link capabilities: speed in bits 3:0, width from bit 4 up, so speed 3 and width 16 read as
      // 0x103.
      Config.Set32(PcieCapability + 0x0C, LinkEnd->Speed | U32{LinkEnd->Width} << 4);
    } else if (LoopingCapabilities) {
      // A list whose only entry is not the wanted one and points back at itself.
      Config.Set8(CapabilityPointer, PcieCapability);
      Config.Set8(PcieCapability, 0x05);
      Config.Set8(PcieCapability + 1, PcieCapability);
    }
    RomHighestRead = 0;
    RomRead        = false;
  }

  // A type-1 header keeps its ROM BAR at 0x38, because 0x30 belongs to the bridge's I/O window
  // there.
  U32 RomBar() const { return Bridge ? 0x38 : EndpointRomBar; }

  // Works in two passes: first the writable bytes are stored as they come, then the BARs that were
  // touched are cut down to the bits that real address decoders implement. The second pass is what
  // makes BAR sizing work, because the firmware writes all ones and reads the size from the bits
  // that stay zero.
  void Write(U32 Offset, unsigned Size, U64 Value) {
    for (unsigned Byte = 0; Byte < Size; Byte++) {
      const U32 At = Offset + Byte;
      // Checked for each byte, so that a dword write at 0x0C still updates its other bytes while
      // the header type in the middle keeps its value.
      if (At < 0x04 || (At >= 0x08 && At < 0x0C) || At == HeaderType || (At >= CapabilityPointer && At < 0x38) ||
          (At >= PcieCapability && At < PcieCapability + 0x10)) {
        continue; // identity, class and capabilities are read-only
      }
      Config.Set8(At, Value >> 8 * Byte);
    }
    // Bridges are left out because the registers from 0x18 on hold their bus numbers and windows,
    // which this pass would wipe as BARs of size zero.
    for (unsigned Index = 0; Index < 6 && !Bridge; Index++) {
      const U32 Register = Bar0 + 4 * Index;
      if (!Touches(Offset, Size, Register) && !Touches(Offset, Size, Register + 3)) {
        continue;
      }
      if (BarSize[Index] == 0) {
        // The upper half has no size of its own but must keep what was written, as it carries the
        // high address bits; an unimplemented BAR reads zero whatever is written.
        const bool UpperHalf = Index > 0 && Bar64[Index - 1];
        if (!UpperHalf) {
          Config.Set32(Register, 0);
        }
        continue;
      }
      // With a size of 0x10000000, a write of 0xFFFFFFFF reads back as 0xF0000000, or as
      // 0xF0000004 when the BAR is 64-bit.
      const U64 Mask = ~(BarSize[Index] - 1);
      Config.Set32(Register, (Config.Get32(Register) & static_cast<U32>(Mask) & ~0xFU) | (Bar64[Index] ? 0x4 : 0));
    }
    if (Touches(Offset, Size, RomBar()) || Touches(Offset, Size, RomBar() + 3)) {
      const U32 Raw = Config.Get32(RomBar());
      // Address bits below the ROM's size and bits 10:1 read zero, and bit 0 is the enable bit. A
      // 64 KB ROM answers 0xFFFFFFFF with 0xFFFF0001; without a ROM the register stays zero, which
      // tells the firmware that there is none.
      Config.Set32(RomBar(), RomSize == 0 ? 0 : (Raw & ~(RomSize - 1) & ~0x7FFU) | (Raw & 1));
    }
  }
};

// One slot's devices in order from the port downwards; each node but the last has to be a bridge
// for the next one to be reachable.
struct PciTree::Chain {
  std::string                        Slot;
  // Not owned. Null until a port is attached, and Find skips the chain as long as it is.
  Port                              *Upstream = nullptr;
  std::vector<std::unique_ptr<Node>> Nodes;
};

/// A PCH root port's configuration space: a bridge whose link is always up.
class PciTree::RootPortConfig final : public RegisterBlock, public Port {
public:
  U64  Read(U32 Offset, unsigned Size) override { return Store.Get(Offset, Size); }
  // Drops writes to the identity, class and header type bytes and stores the rest unmasked, so bus
  // numbers and windows read back exactly as written.
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    for (unsigned Byte = 0; Byte < Size; Byte++) {
      const U32 At = Offset + Byte;
      if ((At >= Command && At < 0x08) || (At >= 0x0C && At != HeaderType)) {
        Store.Set8(At, Value >> 8 * Byte);
      }
    }
  }
  U32  HeaderDword(U32 Offset) const override { return Store.Get32(Offset); }
  bool Forwards() const override { return true; }
  void Reset() {
    Store.Clear();
    Store.Set32(0, 0x9D108086);
    Store.Set16(ClassWord, ClassBridge);
    // Type 1 with bit 7 set for a multi-function device; with that bit clear, a bus scan would
    // stop after function 0 and miss the other ports.
    Store.Set8(HeaderType, 0x81);
  }
  RegisterStore Store{0x1000};
};

/// The memory decode of one option ROM; reads check every window on the ROM's path.
class PciTree::RomWindow final : public RegisterBlock {
public:
  RomWindow(PciTree &Owner, Chain &Path, unsigned Depth) : mOwner(Owner), mPath(Path), mDepth(Depth) {}

  // The bus hands over an offset into the claim, so the full address is rebuilt from the ROM BAR
  // first; the bridges' windows can be compared only with that.
  U64 Read(U32 Offset, unsigned Size) override {
    Node      &Rom     = *mPath.Nodes[mDepth];
    const U64  Address = (Rom.Config.Get32(Rom.RomBar()) & ~0x7FFULL) + Offset;
    const bool Open    = Decodes(Address, Size);
    if (!Open) {
      throw BoardFault(Format("%u-byte read of option ROM %s at 0x%llX, outside the windows its bridges open", Size,
                              Rom.Name.c_str(), static_cast<unsigned long long>(Address)));
    }
    Rom.RomRead        = true;
    // Records the last byte touched, not the start of the access: four bytes read at 0x18 give
    // 0x1B.
    Rom.RomHighestRead = std::max(Rom.RomHighestRead, Offset + Size - 1);
    U64 Value          = 0;
    for (unsigned Byte = 0; Byte < Size; Byte++) {
      // The BAR may be larger than the image; the bytes past its end read 0xFF, as an erased ROM
      // would.
      const U8 Each = Offset + Byte < Rom.Rom.size() ? Rom.Rom[Offset + Byte] : 0xFF;
      Value |= U64{Each} << 8 * Byte;
    }
    return Value;
  }
  void Write(U32, unsigned, U64) override {}

private:
  // Follows the path from the port to the device. The device's own enable bits come first, so
  // Upstream is used only after the firmware has set the ROM's enable bit, and it can do that only
  // through an attached port.
  bool Decodes(U64 Address, unsigned Size) const {
    const Node &Rom = *mPath.Nodes[mDepth];
    if (!IsSet(Rom.Config.Get16(Command), MemoryDecode) || !IsSet(Rom.Config.Get32(Rom.RomBar()), 0) ||
        !mPath.Upstream->Forwards()) {
      return false;
    }
    if (!IsSet(mPath.Upstream->HeaderDword(Command), MemoryDecode) ||
        !WindowHolds(mPath.Upstream->HeaderDword(MemoryWindow), Address, Size)) {
      return false;
    }
    // Checks the bridges above the ROM, not the ROM's own device: at depth 2 these are nodes 0 and
    // 1.
    for (unsigned Depth = 0; Depth < mDepth; Depth++) {
      const Node &Bridge = *mPath.Nodes[Depth];
      if (!IsSet(Bridge.Config.Get16(Command), MemoryDecode) ||
          !WindowHolds(Bridge.Config.Get32(MemoryWindow), Address, Size)) {
        return false;
      }
    }
    return true;
  }

  PciTree &mOwner;
  Chain   &mPath;
  unsigned mDepth;
};

PciTree::PciTree(const Wiring &Wires) : mBus(Wires.Lines) {
  const Description &Settings = Wires.Settings;
  // Devices are described once and placed by name; one that no slot uses is still a known setting.
  for (const std::string &Key : Settings.KeysUnder("device.")) {
    (void)Settings.Text(Key);
  }
  for (const std::string &Key : Settings.KeysUnder("slot.")) {
    auto Path        = std::make_unique<Chain>();
    Path->Slot       = Key.substr(5);
    std::string Text = Settings.Text(Key);
    // Splits at spaces. Runs of spaces produce empty names, which are skipped, and a missing final
    // space makes the end of the text the last separator.
    for (size_t At = 0; At < Text.size();) {
      const size_t End  = std::min(Text.find(' ', At), Text.size());
      std::string  Name = Text.substr(At, End - At);
      At                = End + 1;
      if (Name.empty()) {
        continue;
      }
      auto Each  = std::make_unique<Node>();
      Each->Name = Name;
      // The built-in name needs no device settings; any other device acts as a bridge if its class
      // word says so.
      if (Name == "bridge") {
        Each->Id     = 0x15B08086;
        Each->Class  = ClassBridge;
        Each->Bridge = true;
      } else {
        const std::string Prefix = "device." + Name + ".";
        Each->Id                 = static_cast<U32>(Settings.Number(Prefix + "id", 0x10DE1B81, 0xFFFFFFFF));
        Each->Class              = static_cast<U16>(Settings.Number(Prefix + "class", 0x0300, 0xFFFF));
        Each->Bridge             = Each->Class == ClassBridge;
        const auto Bars          = Settings.Numbers(Prefix + "bars");
        unsigned   Bar           = 0;
        for (size_t Index = 0; Index < Bars.size() && Bar < 6; Index++) {
          // "64" qualifies the size before it and uses up the next register: "0x10000000 64
          // 0x1000000" fills BAR 0 as a 64-bit pair with BAR 1 and puts the second size into BAR
          // 2. Only as the first entry is 64 taken as a size.
          if (Bars[Index] == 64 && Bar > 0) {
            Each->Bar64[Bar - 1] = true;
            Bar++; // the upper half
            continue;
          }
          // Node::Write builds its mask from size minus one, which works only for powers of two,
          // and the low four bits of a BAR are flags.
          if (Bars[Index] < 16 || (Bars[Index] & (Bars[Index] - 1)) != 0) {
            Settings.Reject(Prefix + "bars", "a BAR size is a power of two of at least 16 bytes");
          }
          Each->BarSize[Bar++] = Bars[Index];
        }
        Each->Rom   = Settings.File(Prefix + "rom");
        U64 RomSize = Settings.Number(Prefix + "rom-size", 0, 0x1000000);
        // Without a set size the BAR gets the smallest power of two from 2048 up that holds the
        // image: 5000 bytes give 8192.
        if (RomSize == 0 && !Each->Rom.empty()) {
          RomSize = 2048;
          while (RomSize < Each->Rom.size()) {
            RomSize *= 2;
          }
        }
        Each->RomSize  = static_cast<U32>(RomSize);
        const auto Lnk = Settings.Numbers(Prefix + "link");
        if (Lnk.size() == 2) {
          Each->LinkEnd = Link{Each->Id, static_cast<U8>(Lnk[0]), static_cast<U8>(Lnk[1])};
        }
        Each->LoopingCapabilities = Settings.Text(Prefix + "capabilities") == "loop";
      }
      Path->Nodes.push_back(std::move(Each));
    }
    mChains.push_back(std::move(Path));
  }
  for (auto &Path : mChains) {
    for (unsigned Depth = 0; Depth < Path->Nodes.size(); Depth++) {
      Node &Each = *Path->Nodes[Depth];
      if (Each.RomSize != 0) {
        Each.Window   = std::make_unique<RomWindow>(*this, *Path, Depth);
        // Claimed at address 0 but turned off; PciTree::Write moves and enables the claim once the
        // firmware sets the ROM's enable bit.
        Each.RomClaim = mBus.ClaimMmio("option ROM of " + Each.Name, 0, Each.RomSize, *Each.Window);
        mBus.Enable(Each.RomClaim, false);
      }
    }
    // Slots with other names keep a null Upstream until their controller calls Attach.
    if (Path->Slot.rfind("rp", 0) == 0) {
      const unsigned Index = static_cast<unsigned>(std::stoul(Path->Slot.substr(2)));
      if (Index >= 4 * std::size(RootPortDevices)) {
        throw BoardFault("slot." + Path->Slot + ": the PCH has root ports rp0 to rp23");
      }
      auto Config = std::make_unique<RootPortConfig>();
      mBus.ClaimPciFunction("PCH root port " + Path->Slot,
                            PciFunction{0, RootPortDevices[Index / 4], static_cast<U8>(Index % 4)}, *Config);
      Path->Upstream = Config.get();
      mRootPorts.push_back(std::move(Config));
    }
  }
  mBus.ClaimPciFabric(*this);
}

PciTree::~PciTree() = default;

void PciTree::Reset(ResetKind) {
  for (auto &Port : mRootPorts) {
    Port->Reset();
  }
  for (auto &Path : mChains) {
    for (auto &Each : Path->Nodes) {
      Each->Reset();
      // The enable bit in the ROM BAR is now clear, but the bus keeps its own state for the claim
      // and has to be told.
      if (Each->RomSize != 0) {
        mBus.Enable(Each->RomClaim, false);
      }
    }
  }
}

std::optional<PciTree::Link> PciTree::SlotLink(const std::string &Slot) const {
  for (const auto &Path : mChains) {
    if (Path->Slot == Slot && !Path->Nodes.empty()) {
      const Node &First = *Path->Nodes.front();
      if (First.LinkEnd) {
        return First.LinkEnd;
      }
      return Link{First.Id, 3, 16}; // bridges and cards without a capability train as wide as the port allows
    }
  }
  return std::nullopt;
}

// Returns the live registers, not a copy. The chains do not change after construction, so the
// pointer holds as long as the tree does.
const RegisterStore *PciTree::NodeConfig(const std::string &Slot, unsigned Depth) const {
  for (const auto &Path : mChains) {
    if (Path->Slot == Slot && Depth < Path->Nodes.size()) {
      return &Path->Nodes[Depth]->Config;
    }
  }
  return nullptr;
}

// Counts from the last reset on; an unknown slot or depth also gives -1.
long PciTree::RomHighestRead(const std::string &Slot, unsigned Depth) const {
  for (const auto &Path : mChains) {
    if (Path->Slot == Slot && Depth < Path->Nodes.size() && Path->Nodes[Depth]->RomRead) {
      return static_cast<long>(Path->Nodes[Depth]->RomHighestRead);
    }
  }
  return -1;
}

// Keeps a pointer, so Upstream has to outlive its use by the tree. A slot name that the board file
// does not mention is ignored.
void PciTree::Attach(const std::string &Slot, Port &Upstream) {
  for (auto &Path : mChains) {
    if (Path->Slot == Slot) {
      Path->Upstream = &Upstream;
    }
  }
}

// Starts with the port's bus numbers and goes down one bridge at a time. With 0x00030100 in the
// port, 0x00030201 in the first bridge and 0x00030302 in the second, bus 3 lies inside the first
// two ranges and equals the secondary bus of the third, so the third node answers.
PciTree::Node *PciTree::Find(PciFunction Function) {
  if (Function.Bus == 0) {
    return nullptr;
  }
  for (auto &Path : mChains) {
    if (Path->Upstream == nullptr || !Path->Upstream->Forwards()) {
      continue;
    }
    U32 Numbers = Path->Upstream->HeaderDword(BusNumbers);
    for (auto &Each : Path->Nodes) {
      const U8 Secondary = static_cast<U8>(Numbers >> 8), Subordinate = static_cast<U8>(Numbers >> 16);
      // A secondary bus of 0 means that the firmware has not numbered this bridge yet. The break
      // leaves only this chain; the next ones are still tried.
      if (Secondary == 0 || Function.Bus < Secondary || Function.Bus > Subordinate) {
        break;
      }
      if (Function.Bus == Secondary) {
        // A link has a single device at its far end, so other device and function numbers on that
        // bus find nothing.
        return Function.Device == 0 && Function.Function == 0 ? Each.get() : nullptr;
      }
      if (!Each->Bridge) {
        break;
      }
      Numbers = Each->Config.Get32(BusNumbers);
    }
  }
  return nullptr;
}

// The target is looked up again for each cycle, so a change to a bridge's bus numbers takes effect
// at once. Value is left alone when nothing answers.
bool PciTree::Read(PciFunction Function, U32 Offset, unsigned Size, U64 &Value) {
  Node *Each = Find(Function);
  if (Each == nullptr) {
    return false;
  }
  Value = Each->Config.Get(Offset, Size);
  return true;
}

bool PciTree::Write(PciFunction Function, U32 Offset, unsigned Size, U64 Value) {
  Node *Each = Find(Function);
  if (Each == nullptr) {
    return false;
  }
  Each->Write(Offset, Size, Value);
  if (Each->RomSize != 0) {
    const U32 Rom = Each->Config.Get32(Each->RomBar());
    // A sizing write such as 0xFFFFF800 has the enable bit clear and therefore does not move the
    // claim to a meaningless address.
    if (IsSet(Rom, 0)) {
      mBus.Move(Each->RomClaim, Rom & ~0x7FFU);
    }
    // The claim follows the enable bit alone. Memory decode and the windows are checked when the
    // ROM is read, so the firmware may program them in any order before that.
    mBus.Enable(Each->RomClaim, IsSet(Rom, 0));
  }
  return true;
}

void PciTree::Describe(Report &Out) const {
  for (const auto &Path : mChains) {
    std::string Text;
    for (const auto &Each : Path->Nodes) {
      Text += (Text.empty() ? "" : ", ") + Each->Name;
      if (Each->RomRead) {
        Text += Format(" (ROM read up to +0x%X)", Each->RomHighestRead);
      }
    }
    Out.Add("slot " + Path->Slot, Text.empty() ? "empty" : Text);
  }
}

} // namespace Emulation::Silicon
