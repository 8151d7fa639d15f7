// The boot processor under Unicorn: flash mapped read-only, temporary RAM, every other address routed to the bus.
// Ports and CPUID are caught by instruction hooks, RDMSR, WRMSR and RDTSC by code hooks at each place their
// opcodes occur in flash.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

#include "Emulation/Board/Board.h"
#include "FirmwareImage.h"

namespace Emulation::Pei {

struct PpiEvent {
  enum class Kind { Installed, Reinstalled, Notify } What;
  Guid Name;
};

struct Outcome {
  EndKind     Kind = EndKind::Fault;
  ResetKind   Next = ResetKind::PowerOn;
  std::string Reason;
  U32         Eip     = 0;
  U32         HobList = 0; ///< At a hand-off; otherwise 0.
};

struct MmioWindow;

class Processor {
public:
  static constexpr U32 TemporaryRamBase = 0xFEF00000;
  static constexpr U32 TemporaryRamSize = 0x40000;
  static constexpr U32 HeapSize         = 0x30000;
  static constexpr U8  Unused           = 0x5A; ///< What temporary RAM holds before the firmware touches it.

  Processor(Board &Machine, U32 BootVolume, U32 BootVolumeSize, U32 CoreEntry);
  ~Processor();

  /// How many translated blocks the processor runs between two looks at the boot: a boot that made no device
  /// access in two slices in a row waits for ever.
  static constexpr U64 SliceBlocks = 10'000'000;

  /// Runs until the boot ends. Assertions whose text contains one of Tolerated are reported and passed over. A
  /// boot still busy after Limit of virtual time (a poll of a device that never answers) ends as a dead loop.
  /// Slice sets the blocks of a slice.
  Outcome Run(const std::vector<std::string> &Tolerated, Nanoseconds Limit = 600 * Second, U64 Slice = SliceBlocks);

  const std::vector<PpiEvent>    &Ppis() const { return mPpis; }
  const std::vector<std::string> &Assertions() const { return mAssertions; }

  /// The highest use of the heap and the stack in temporary RAM.
  U32                 HeapPeak() const;
  U32                 StackPeak() const;
  std::span<const U8> TemporaryRam() const { return mTemporaryRam; }

  /// Reads processor memory (RAM, flash), for the report.
  bool ReadMemory(U32 Address, void *Into, std::size_t Size) const;

private:
  static U32  OnIn(uc_engine *, U32 Port, int Size, void *Self);
  static void OnOut(uc_engine *, U32 Port, int Size, U32 Value, void *Self);
  static int  OnCpuid(uc_engine *, void *Self);
  static void OnSpecial(uc_engine *, U64 Address, U32 Size, void *Self);
  static void OnServices(uc_engine *, U64 Address, U32 Size, void *Self);
  static void OnInterrupt(uc_engine *, U32 Number, void *Self);
  static bool OnBadAccess(uc_engine *, uc_mem_type Type, U64 Address, int Size, int64_t Value, void *Self);
  static bool OnInvalid(uc_engine *, void *Self);
  static void OnBlock(uc_engine *, U64 Address, U32 Size, void *Self);
  static U64  OnMmioRead(uc_engine *, U64 Offset, unsigned Size, void *Self);
  static void OnMmioWrite(uc_engine *, U64 Offset, unsigned Size, U64 Value, void *Self);

  void Map();
  void MapDevices(U64 Base, U64 Size);
  void UnmapDevices(U64 Base, U64 Size);
  void Remap();
  void NoteMemoryChange();
  void HookOpcodes();
  void ResolveServices();
  void Stop(const BootEnd &End);
  void Check(uc_err Error, const char *What);
  U32  Register(int Which) const;
  void SetRegister(int Which, U32 Value);

  Board                           &mBoard;
  Bus                             &mBus;
  uc_engine                       *mUc = nullptr;
  std::vector<U8>                  mTemporaryRam;
  U32                              mEntry;
  U32                              mBootVolume, mBootVolumeSize;
  std::optional<BootEnd>           mEnd;
  std::vector<PpiEvent>            mPpis;
  std::vector<std::string>         mAssertions;
  const std::vector<std::string>  *mTolerated       = nullptr;
  U32                              mServicesSlot    = 0;
  U32                              mServicesPointer = 0;
  bool                             mServicesHooked  = false;
  U32                              mInstallPpi = 0, mReinstallPpi = 0, mNotifyPpi = 0;
  std::vector<uc_hook>             mHooks;
  U64                              mBlocks = 0, mSliceEnd = 0; ///< translated blocks run, and where a slice ends
  U32                              mSliceStop        = 0;      ///< the block at which the slice ended, 0 before it ends
  unsigned                         mMappedGeneration = 0;
  std::vector<std::pair<U64, U64>> mMapped; ///< Plain memory mapped besides flash and temporary RAM: base, size.
  std::vector<std::unique_ptr<MmioWindow>> mWindows; ///< What the device-window callbacks get.
};

} // namespace Emulation::Pei
