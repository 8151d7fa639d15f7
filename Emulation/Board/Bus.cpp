// Routing of the processor's accesses to the devices that claimed them.
#include "Emulation/Board/Bus.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Emulation/Board/Timers.h"

namespace Emulation {

std::string Format(const char *Pattern, ...) {
  va_list Arguments;
  va_start(Arguments, Pattern);
  va_list Copy;
  va_copy(Copy, Arguments);
  const int   Length = std::vsnprintf(nullptr, 0, Pattern, Copy);
  std::string Text(Length > 0 ? Length : 0, '\0');
  va_end(Copy);
  std::vsnprintf(Text.data(), Text.size() + 1, Pattern, Arguments);
  va_end(Arguments);
  return Text;
}

const char *Name(EndKind Kind) {
  switch (Kind) {
    case EndKind::Reset:
      return "reset";
    case EndKind::PowerOff:
      return "power off";
    case EndKind::DeadLoop:
      return "dead loop";
    case EndKind::Fault:
      return "fault";
    case EndKind::HandOff:
      return "hand-off";
  }
  return "?";
}

namespace BusDetail {

/// The memory-mapped configuration window: bus << 20 | device << 15 | function << 12 | register.
class ConfigWindow final : public RegisterBlock {
public:
  explicit ConfigWindow(Bus &Lines) : mBus(Lines) {}

  U64  Read(U32 Offset, unsigned Size) override { return mBus.ReadPci(Decode(Offset), Offset & 0xFFF, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    mBus.WritePci(Decode(Offset), Offset & 0xFFF, Size, Value);
  }

private:
  static PciFunction Decode(U32 Offset) {
    return {static_cast<U8>(Offset >> 20), static_cast<U8>(Offset >> 15 & 0x1F), static_cast<U8>(Offset >> 12 & 7)};
  }
  Bus &mBus;
};

/// The private-register window: port << 16 | offset.
class PrivateWindow final : public RegisterBlock {
public:
  explicit PrivateWindow(Bus &Lines) : mBus(Lines) {}

  U64  Read(U32 Offset, unsigned Size) override { return Port(Offset, Size, false, 0).Read(Offset & 0xFFFF, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    Port(Offset, Size, true, Value).Write(Offset & 0xFFFF, Size, Value);
  }

private:
  RegisterBlock &Port(U32 Offset, unsigned Size, bool IsWrite, U64 Value) {
    if (auto *Registers = mBus.PrivatePort(static_cast<U8>(Offset >> 16))) {
      return *Registers;
    }
    mBus.Fault(Format("%s of %u bytes at 0x%llX (private port 0x%02X, offset 0x%04X%s) that no device claims",
                      IsWrite ? "write" : "read", Size, static_cast<unsigned long long>(Bus::PrivateBase + Offset),
                      Offset >> 16, Offset & 0xFFFF,
                      IsWrite ? Format(", value 0x%llX", static_cast<unsigned long long>(Value)).c_str() : ""));
  }
  Bus &mBus;
};

} // namespace BusDetail

struct BusWindows {
  BusDetail::ConfigWindow  Config;
  BusDetail::PrivateWindow Private;
};

Bus::Bus(Clock &Time) : mTime(Time) {
  // The two windows live as long as the bus; they are kept in a block of their own so that claims may point at them.
  static_assert(sizeof(BusWindows) > 0);
  mFixed = std::make_unique<BusWindows>(BusWindows{BusDetail::ConfigWindow(*this), BusDetail::PrivateWindow(*this)});
  ClaimMmio("PCI Express configuration", PciExpressBase, PciExpressSize, mFixed->Config);
  ClaimMmio("private registers", PrivateBase, PrivateSize, mFixed->Private);
}

Bus::~Bus() = default;

ClaimId Bus::ClaimMmio(std::string Name, U64 Base, U64 Size, RegisterBlock &Block) {
  mWindows.push_back({std::move(Name), Base, Size, &Block, true, false});
  return static_cast<ClaimId>(mWindows.size() - 1);
}

ClaimId Bus::ClaimIo(std::string Name, U32 Base, U32 Size, RegisterBlock &Block) {
  mWindows.push_back({std::move(Name), Base, Size, &Block, true, true});
  return static_cast<ClaimId>(mWindows.size() - 1);
}

void Bus::ClaimPciFunction(std::string Name, PciFunction Function, RegisterBlock &Config) {
  if (mPci.contains(Function.Index())) {
    throw BoardFault(Format("two devices claim PCI %02X:%02X.%X: %s and %s", Function.Bus, Function.Device,
                            Function.Function, mPci[Function.Index()].Name.c_str(), Name.c_str()));
  }
  mPci[Function.Index()] = {std::move(Name), &Config};
}

void Bus::ClaimPciFabric(PciFabric &Fabric) {
  if (mFabric) {
    throw BoardFault("two devices serve the buses behind the bridges");
  }
  mFabric = &Fabric;
}

void Bus::ClaimPrivatePort(std::string Name, U8 Port, RegisterBlock &Registers) {
  if (mPorts[Port].Block) {
    throw BoardFault(
        Format("two devices claim private port 0x%02X: %s and %s", Port, mPorts[Port].Name.c_str(), Name.c_str()));
  }
  mPorts[Port] = {std::move(Name), &Registers};
}

void Bus::ClaimMsr(std::string Name, U32 First, U32 Count, RegisterBlock &Block) {
  for (const auto &Each : mMsrs) {
    if (First < Each.First + Each.Count && Each.First < First + Count) {
      throw BoardFault(Format("two devices claim MSR 0x%X: %s and %s", std::max(First, Each.First), Each.Name.c_str(),
                              Name.c_str()));
    }
  }
  mMsrs.push_back({std::move(Name), First, Count, &Block});
}

void Bus::ClaimCpuid(CpuidSource &Source) {
  if (mCpuid) {
    throw BoardFault("two devices answer CPUID");
  }
  mCpuid = &Source;
}

void Bus::ClaimGetsec(GetsecSource &Source) {
  if (mGetsec) {
    throw BoardFault("two devices answer GETSEC");
  }
  mGetsec = &Source;
}

void Bus::AddMemory(std::string Name, U64 Base, std::span<U8> Bytes, bool Writable) {
  RemoveMemory(Base);
  mMemory.push_back({std::move(Name), Base, Bytes, Writable});
  ++mMemoryGeneration;
}

void Bus::RemoveMemory(U64 Base) {
  if (std::erase_if(mMemory, [Base](const MemoryRegion &Each) { return Each.Base == Base; })) {
    ++mMemoryGeneration;
  }
}

void Bus::Move(ClaimId Claim, U64 Base) {
  mWindows.at(Claim).Base = Base;
}

void Bus::Enable(ClaimId Claim, bool On) {
  mWindows.at(Claim).Enabled = On;
}

bool Bus::IsEnabled(ClaimId Claim) const {
  return mWindows.at(Claim).Enabled;
}

const Bus::Window *Bus::FindWindow(bool IsIo, U64 Address, unsigned Size) const {
  const Window *Best = nullptr;
  for (const auto &Each : mWindows) {
    if (Each.IsIo == IsIo && Each.Enabled && Address >= Each.Base && Address - Each.Base + Size <= Each.Size &&
        (!Best || Each.Size < Best->Size)) {
      Best = &Each;
    }
  }
  return Best;
}

void Bus::Record(BusAccess::Space Where, bool IsWrite, U64 Address, unsigned Size, U64 Value) {
  ++mAccessCount;
  if (mTrace) {
    mTrace({Where, IsWrite, Address, Size, Value});
  }
}

void Bus::Unclaimed(const char *What, U64 Address, unsigned Size, bool IsWrite, U64 Value) {
  if (IsWrite) {
    Fault(Format("%s write of %u bytes at 0x%llX, value 0x%llX, that no device claims", What, Size,
                 static_cast<unsigned long long>(Address), static_cast<unsigned long long>(Value)));
  }
  Fault(Format("%s read of %u bytes at 0x%llX that no device claims", What, Size,
               static_cast<unsigned long long>(Address)));
}

U64 Bus::ReadMemory(U64 Address, unsigned Size) {
  for (const auto &Each : mMemory) {
    if (Address >= Each.Base && Address - Each.Base + Size <= Each.Bytes.size()) {
      U64 Value = 0;
      std::memcpy(&Value, Each.Bytes.data() + (Address - Each.Base), Size);
      return Value;
    }
  }
  const auto *Claim = FindWindow(false, Address, Size);
  if (!Claim) {
    Unclaimed("memory", Address, Size, false, 0);
  }
  mTime.Advance(ReadCost);
  const U64 Value = Claim->Block->Read(static_cast<U32>(Address - Claim->Base), Size) & AllOnes(Size);
  Record(BusAccess::Space::Memory, false, Address, Size, Value);
  return Value;
}

void Bus::WriteMemory(U64 Address, unsigned Size, U64 Value) {
  Value &= AllOnes(Size);
  for (const auto &Each : mMemory) {
    if (Address >= Each.Base && Address - Each.Base + Size <= Each.Bytes.size()) {
      if (!Each.Writable) {
        Fault(Format("write of %u bytes at 0x%llX, into %s, which is read-only", Size,
                     static_cast<unsigned long long>(Address), Each.Name.c_str()));
      }
      std::memcpy(Each.Bytes.data() + (Address - Each.Base), &Value, Size);
      return;
    }
  }
  const auto *Claim = FindWindow(false, Address, Size);
  if (!Claim) {
    Unclaimed("memory", Address, Size, true, Value);
  }
  Record(BusAccess::Space::Memory, true, Address, Size, Value);
  Claim->Block->Write(static_cast<U32>(Address - Claim->Base), Size, Value);
}

U64 Bus::ReadIo(U32 Port, unsigned Size) {
  const auto *Claim = FindWindow(true, Port, Size);
  if (!Claim) {
    Unclaimed("port", Port, Size, false, 0);
  }
  mTime.Advance(ReadCost);
  const U64 Value = Claim->Block->Read(static_cast<U32>(Port - Claim->Base), Size) & AllOnes(Size);
  Record(BusAccess::Space::Io, false, Port, Size, Value);
  return Value;
}

void Bus::WriteIo(U32 Port, unsigned Size, U64 Value) {
  Value &= AllOnes(Size);
  const auto *Claim = FindWindow(true, Port, Size);
  if (!Claim) {
    Unclaimed("port", Port, Size, true, Value);
  }
  Record(BusAccess::Space::Io, true, Port, Size, Value);
  Claim->Block->Write(static_cast<U32>(Port - Claim->Base), Size, Value);
}

U64 Bus::ReadMsr(U32 Index) {
  for (const auto &Each : mMsrs) {
    if (Index - Each.First < Each.Count) {
      const U64 Value = Each.Block->Read((Index - Each.First) * 8, 8);
      Record(BusAccess::Space::Msr, false, Index, 8, Value);
      return Value;
    }
  }
  Fault(Format("RDMSR 0x%X, which no device implements", Index));
}

void Bus::WriteMsr(U32 Index, U64 Value) {
  for (const auto &Each : mMsrs) {
    if (Index - Each.First < Each.Count) {
      Record(BusAccess::Space::Msr, true, Index, 8, Value);
      Each.Block->Write((Index - Each.First) * 8, 8, Value);
      return;
    }
  }
  Fault(Format("WRMSR 0x%X := 0x%llX, which no device implements", Index, static_cast<unsigned long long>(Value)));
}

CpuidResult Bus::Cpuid(U32 Leaf, U32 Subleaf) {
  if (!mCpuid) {
    Fault(Format("CPUID leaf 0x%X with no processor model on the board", Leaf));
  }
  ++mAccessCount;
  return mCpuid->Cpuid(Leaf, Subleaf);
}

void Bus::Getsec(GetsecState &State) {
  if (!mGetsec) {
    Fault(Format("GETSEC leaf %u with no safer-mode extensions on the board", State.Eax));
  }
  ++mAccessCount;
  mGetsec->Getsec(State);
}

U64 Bus::ReadPci(PciFunction Function, U32 Offset, unsigned Size) {
  const auto Found = mPci.find(Function.Index());
  if (Found == mPci.end()) {
    ++mAccessCount;
    U64 Value = 0;
    if (mFabric && mFabric->Read(Function, Offset, Size, Value)) {
      return Value & AllOnes(Size);
    }
    return AllOnes(Size);
  }
  return Found->second.Block->Read(Offset, Size) & AllOnes(Size);
}

void Bus::WritePci(PciFunction Function, U32 Offset, unsigned Size, U64 Value) {
  const auto Found = mPci.find(Function.Index());
  if (Found == mPci.end()) {
    ++mAccessCount;
    if (mFabric) {
      mFabric->Write(Function, Offset, Size, Value & AllOnes(Size));
    }
    return;
  }
  Found->second.Block->Write(Offset, Size, Value & AllOnes(Size));
}

bool Bus::HasPciFunction(PciFunction Function) const {
  return mPci.contains(Function.Index());
}

RegisterBlock *Bus::PrivatePort(U8 Port) const {
  return mPorts[Port].Block;
}

void Bus::Reset(ResetKind Next, const std::string &Why) {
  throw BootEnd(EndKind::Reset, Why, Next);
}

void Bus::PowerOff(const std::string &Why) {
  throw BootEnd(EndKind::PowerOff, Why, ResetKind::PowerOn);
}

void Bus::Fault(const std::string &Why) {
  throw BootEnd(EndKind::Fault, Why);
}

} // namespace Emulation
