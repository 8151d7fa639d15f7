// The processor's view of the board: every memory, port, configuration-space, MSR and CPUID access goes through
// the bus, which hands it to the device that claimed the address. An access that no device claims ends the boot
// with that address.
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Emulation/Board/Clock.h"
#include "Emulation/Board/Device.h"

namespace Emulation {

/// A PCI function on the configuration-space fabric.
struct PciFunction {
  U8 Bus      = 0;
  U8 Device   = 0;
  U8 Function = 0;

  constexpr U32  Index() const { return U32{Bus} << 8 | U32{Device} << 3 | Function; }
  constexpr auto operator<=>(const PciFunction &) const = default;
};

struct CpuidResult {
  U32 Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};

/// The processor model answers CPUID; there is one per board.
class CpuidSource {
public:
  virtual ~CpuidSource()                           = default;
  virtual CpuidResult Cpuid(U32 Leaf, U32 Subleaf) = 0;
};

/// The processor's safer-mode extensions answer GETSEC: the leaf is in Eax, and the registers come back as the
/// instruction leaves them. Cr4 is the control register at the time, for the enable bit that GETSEC needs.
struct GetsecState {
  U32 Eax = 0, Ebx = 0, Ecx = 0, Edx = 0, Cr4 = 0, Esi = 0;
};

class GetsecSource {
public:
  virtual ~GetsecSource()                 = default;
  virtual void Getsec(GetsecState &State) = 0;
};

/// How a boot came to an end.
enum class EndKind {
  Reset,    ///< A reset line was driven; the board starts again with Next.
  PowerOff, ///< The platform entered a sleep state or switched itself off.
  DeadLoop, ///< The processor waits for ever and nothing on the board will change that.
  Fault,    ///< The firmware did what the hardware would not survive (see Reason).
  HandOff,  ///< Pre-memory initialisation finished and handed over to the next phase.
};

const char *Name(EndKind Kind);

/// Thrown by whatever ends the boot: a reset line, a sleep, a fault. It unwinds to the runner.
class BootEnd : public std::exception {
public:
  BootEnd(EndKind Kind, std::string Reason, ResetKind Next = ResetKind::PowerOn)
      : Kind(Kind), Next(Next), Reason(std::move(Reason)) {}

  const char *what() const noexcept override { return Reason.c_str(); }

  EndKind     Kind;
  ResetKind   Next;
  std::string Reason;
};

/// Names a claim so that its owner can move it or switch its decode off and on (a BAR, a base register).
using ClaimId = unsigned;

/// One access, as the trace sees it.
struct BusAccess {
  enum class Space { Memory, Io, Msr };
  Space    Where;
  bool     IsWrite;
  U64      Address;
  unsigned Size;
  U64      Value;
};

struct BusWindows;

/// What answers configuration cycles below the bridges: false when no function answers.
class PciFabric {
public:
  virtual ~PciFabric()                                                           = default;
  virtual bool Read(PciFunction Function, U32 Offset, unsigned Size, U64 &Value) = 0;
  virtual bool Write(PciFunction Function, U32 Offset, unsigned Size, U64 Value) = 0;
};

class Bus {
public:
  /// Fixed windows that the chipset decodes before any firmware runs.
  static constexpr U64 PciExpressBase = 0xF8000000;
  static constexpr U64 PciExpressSize = 0x4000000; ///< Buses 0..63.
  static constexpr U64 PrivateBase    = 0xFD000000;
  static constexpr U64 PrivateSize    = 0x1000000; ///< 256 ports of 64 KB; port << 16 | offset.

  explicit Bus(Clock &Time);
  ~Bus();
  Bus(const Bus &)            = delete;
  Bus &operator=(const Bus &) = delete;

  Clock &Time() const { return mTime; }

  // --- Claims, made by the devices when they are built -------------------------------------------------------

  /// Memory-mapped registers: Block sees offsets from Base. Where claims overlap, the narrowest one wins.
  ClaimId ClaimMmio(std::string Name, U64 Base, U64 Size, RegisterBlock &Block);

  /// I/O ports: Block sees offsets from Base.
  ClaimId ClaimIo(std::string Name, U32 Base, U32 Size, RegisterBlock &Block);

  /// The 4 KB configuration space of a PCI function, reached through the memory-mapped window and through ports
  /// 0xCF8/0xCFC. A function that nobody claims reads all ones and ignores writes, as on real hardware.
  void ClaimPciFunction(std::string Name, PciFunction Function, RegisterBlock &Config);

  /// Serves the configuration cycles of functions that nobody claims (the buses behind bridges, whose numbers the
  /// firmware hands out). One device at most; without one such functions read all ones.
  void ClaimPciFabric(PciFabric &Fabric);

  /// The 64 KB private register space of a sideband port (memory window and sideband messages alike).
  void ClaimPrivatePort(std::string Name, U8 Port, RegisterBlock &Registers);

  /// Model-specific registers First .. First + Count - 1, 8 bytes each: Block sees (Index - First) x 8 as the
  /// offset, so that a RegisterStore of Count x 8 bytes can hold them.
  void ClaimMsr(std::string Name, U32 First, U32 Count, RegisterBlock &Block);

  void ClaimCpuid(CpuidSource &Source);
  void ClaimGetsec(GetsecSource &Source);

  /// Plain memory: flash (read-only), temporary RAM, DRAM. Bytes stay owned by the caller. The processor maps
  /// these directly; the bus only lists them and answers the host build's accesses.
  void AddMemory(std::string Name, U64 Base, std::span<U8> Bytes, bool Writable);
  void RemoveMemory(U64 Base);

  /// Moves an MMIO or I/O claim (its size stays), or switches its decode.
  void Move(ClaimId Claim, U64 Base);
  void Enable(ClaimId Claim, bool On);
  bool IsEnabled(ClaimId Claim) const;

  // --- Accesses by the processor -----------------------------------------------------------------------------

  U64         ReadMemory(U64 Address, unsigned Size);
  void        WriteMemory(U64 Address, unsigned Size, U64 Value);
  U64         ReadIo(U32 Port, unsigned Size);
  void        WriteIo(U32 Port, unsigned Size, U64 Value);
  U64         ReadMsr(U32 Index);
  void        WriteMsr(U32 Index, U64 Value);
  CpuidResult Cpuid(U32 Leaf, U32 Subleaf);
  void        Getsec(GetsecState &State);

  /// Configuration space by function, for the port mechanism and for devices that forward to another function.
  U64  ReadPci(PciFunction Function, U32 Offset, unsigned Size);
  void WritePci(PciFunction Function, U32 Offset, unsigned Size, U64 Value);
  bool HasPciFunction(PciFunction Function) const;

  /// The registers of a sideband port, or nullptr when no device serves it.
  RegisterBlock *PrivatePort(U8 Port) const;

  // --- The lines that end a boot -----------------------------------------------------------------------------

  [[noreturn]] void Reset(ResetKind Next, const std::string &Why);
  [[noreturn]] void PowerOff(const std::string &Why);
  [[noreturn]] void Fault(const std::string &Why);

  // --- What the runner sees ----------------------------------------------------------------------------------

  struct MemoryRegion {
    std::string   Name;
    U64           Base;
    std::span<U8> Bytes;
    bool          Writable;
  };
  const std::vector<MemoryRegion> &Memory() const { return mMemory; }

  /// Counts every change of the memory list, so that a processor mapping knows when to map again.
  unsigned MemoryGeneration() const { return mMemoryGeneration; }

  /// Counts every device access; a processor that makes none for a long time is waiting for ever.
  U64 AccessCount() const { return mAccessCount; }

  /// Called for every device access (not for plain memory), e.g. to record a register trace.
  void SetTrace(std::function<void(const BusAccess &)> Trace) { mTrace = std::move(Trace); }

private:
  struct Window {
    std::string    Name;
    U64            Base;
    U64            Size;
    RegisterBlock *Block;
    bool           Enabled = true;
    bool           IsIo;
  };

  struct MsrRange {
    std::string    Name;
    U32            First;
    U32            Count;
    RegisterBlock *Block;
  };

  struct Named {
    std::string    Name;
    RegisterBlock *Block;
  };

  const Window     *FindWindow(bool IsIo, U64 Address, unsigned Size) const;
  void              Record(BusAccess::Space Where, bool IsWrite, U64 Address, unsigned Size, U64 Value);
  [[noreturn]] void Unclaimed(const char *What, U64 Address, unsigned Size, bool IsWrite, U64 Value);

  Clock                                 &mTime;
  std::unique_ptr<BusWindows>            mFixed;
  std::vector<Window>                    mWindows;
  std::map<U32, Named>                   mPci;
  std::array<Named, 256>                 mPorts{};
  std::vector<MsrRange>                  mMsrs;
  CpuidSource                           *mCpuid  = nullptr;
  GetsecSource                          *mGetsec = nullptr;
  PciFabric                             *mFabric = nullptr;
  std::vector<MemoryRegion>              mMemory;
  unsigned                               mMemoryGeneration = 0;
  U64                                    mAccessCount      = 0;
  std::function<void(const BusAccess &)> mTrace;
};

} // namespace Emulation
