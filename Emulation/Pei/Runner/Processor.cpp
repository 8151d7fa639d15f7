// Running the PEI phase on the boot processor under Unicorn.
#include "Processor.h"

#include "Emulation/Board/DebugPort.h"

#include <algorithm>
#include <cstring>

namespace Emulation::Pei {

namespace {

// Where the runner keeps what a reset vector would have built: the hand-off data, the SEC PPI list, the IDT and the
// slot in front of it that holds the PEI services table pointer. All of it lies above the stack.
constexpr U32 SecArea      = Processor::TemporaryRamBase + 0x3FE00;
constexpr U32 HandOffData  = SecArea;
constexpr U32 SecPpiList   = SecArea + 0x40;
constexpr U32 ServicesSlot = SecArea + 0x80;
constexpr U32 IdtBase      = ServicesSlot + 4;
constexpr U32 IdtLimit     = 0xFF;
constexpr U32 ReturnTrap   = SecArea + 0x1F0; ///< A HLT that the core would return to.
constexpr U32 StackTop     = SecArea;

// The SEC PPI that the runner hands to the core (the list may not be empty): a marker with no interface.
// 3C5A7E91-0D24-4B8F-96A3-E1F0C2B4D857
constexpr U8 SecMarkerGuid[16] = {0x91, 0x7E, 0x5A, 0x3C, 0x24, 0x0D, 0x8F, 0x4B,
                                  0x96, 0xA3, 0xE1, 0xF0, 0xC2, 0xB4, 0xD8, 0x57};

constexpr U64 NoEnd = 1; // an odd address that code never ends at

} // namespace

struct MmioWindow {
  Processor *Owner;
  U32        Base;
  U64        Size;
};

Processor::Processor(Board &Machine, U32 BootVolume, U32 BootVolumeSize, U32 CoreEntry)
    : mBoard(Machine), mBus(Machine.Lines()), mTemporaryRam(TemporaryRamSize, Unused), mEntry(CoreEntry),
      mBootVolume(BootVolume), mBootVolumeSize(BootVolumeSize) {
  Check(uc_open(UC_ARCH_X86, UC_MODE_32, &mUc), "starting Unicorn");
  Map();
  HookOpcodes();

  uc_hook Hook;
  Check(uc_hook_add(mUc, &Hook, UC_HOOK_INSN, reinterpret_cast<void *>(OnIn), this, 1, 0, UC_X86_INS_IN), "hooking IN");
  Check(uc_hook_add(mUc, &Hook, UC_HOOK_INSN, reinterpret_cast<void *>(OnOut), this, 1, 0, UC_X86_INS_OUT),
        "hooking OUT");
  Check(uc_hook_add(mUc, &Hook, UC_HOOK_INSN, reinterpret_cast<void *>(OnCpuid), this, 1, 0, UC_X86_INS_CPUID),
        "hooking CPUID");
  Check(uc_hook_add(mUc, &Hook, UC_HOOK_INTR, reinterpret_cast<void *>(OnInterrupt), this, 1, 0), "hooking faults");
  Check(uc_hook_add(mUc, &Hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, reinterpret_cast<void *>(OnBadAccess), this, 1,
                    0),
        "hooking bad accesses");
  Check(uc_hook_add(mUc, &Hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void *>(OnInvalid), this, 1, 0),
        "hooking invalid instructions");
  // Slices are counted in translated blocks: one call per block. A count of instructions would make Unicorn call
  // its hook list before every instruction, which costs more than the instructions themselves.
  Check(uc_hook_add(mUc, &Hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(OnBlock), this, 1, 0), "counting blocks");
}

Processor::~Processor() {
  if (mUc) {
    uc_close(mUc);
  }
}

void Processor::Check(uc_err Error, const char *What) {
  if (Error != UC_ERR_OK) {
    throw BoardFault(Format("%s: %s", What, uc_strerror(Error)));
  }
}

U32 Processor::Register(int Which) const {
  U32 Value = 0;
  uc_reg_read(mUc, Which, &Value);
  return Value;
}

void Processor::SetRegister(int Which, U32 Value) {
  uc_reg_write(mUc, Which, &Value);
}

void Processor::Map() {
  auto &Flash = mBoard.Flash();
  Check(uc_mem_map_ptr(mUc, Flash.MappedBase(), Flash.Size(), UC_PROT_READ | UC_PROT_EXEC, Flash.Bytes().data()),
        "mapping flash");
  Check(uc_mem_map_ptr(mUc, TemporaryRamBase, TemporaryRamSize, UC_PROT_ALL, mTemporaryRam.data()),
        "mapping temporary RAM");
  // Everything else goes to the bus, which ends the boot on an address that no device claims.
  MapDevices(0, TemporaryRamBase);
  MapDevices(TemporaryRamBase + TemporaryRamSize, Flash.MappedBase() - (TemporaryRamBase + TemporaryRamSize));
  Remap();
}

/// Maps the plain memory that the bus lists besides flash (DRAM, once the memory system makes it usable) in place
/// of device windows, and gives a range back to the devices when its memory goes away. Device windows are kept in
/// pieces of at most 16 MB, because unmapping costs time in proportion to the size of what is unmapped.
void Processor::Remap() {
  std::vector<std::pair<U64, U64>> Wanted;
  for (const auto &Each : mBus.Memory()) {
    if (Each.Base != mBoard.Flash().MappedBase()) {
      if ((Each.Base | Each.Bytes.size()) & 0xFFF) {
        throw BoardFault(
            Format("memory at 0x%llX is not in whole 4 KB pages", static_cast<unsigned long long>(Each.Base)));
      }
      Wanted.push_back({Each.Base, Each.Bytes.size()});
    }
  }
  for (const auto &[Base, Size] : mMapped) {
    if (std::find(Wanted.begin(), Wanted.end(), std::pair{Base, Size}) == Wanted.end()) {
      Check(uc_mem_unmap(mUc, Base, Size), "unmapping memory");
      MapDevices(Base, Size);
    }
  }
  for (const auto &Each : mBus.Memory()) {
    const std::pair Range{Each.Base, U64{Each.Bytes.size()}};
    if (Each.Base == mBoard.Flash().MappedBase() || std::find(mMapped.begin(), mMapped.end(), Range) != mMapped.end()) {
      continue;
    }
    UnmapDevices(Range.first, Range.second);
    Check(uc_mem_map_ptr(mUc, Range.first, Range.second, Each.Writable ? UC_PROT_ALL : UC_PROT_READ | UC_PROT_EXEC,
                         Each.Bytes.data()),
          "mapping memory");
  }
  mMapped           = std::move(Wanted);
  mMappedGeneration = mBus.MemoryGeneration();
}

void Processor::MapDevices(U64 Base, U64 Size) {
  constexpr U64 Piece = 16 << 20;
  for (U64 At = Base; At < Base + Size;) {
    const U64 End = std::min(Base + Size, (At / Piece + 1) * Piece);
    mWindows.push_back(std::make_unique<MmioWindow>(MmioWindow{this, static_cast<U32>(At), End - At}));
    Check(uc_mmio_map(mUc, At, End - At, reinterpret_cast<uc_cb_mmio_read_t>(OnMmioRead), mWindows.back().get(),
                      reinterpret_cast<uc_cb_mmio_write_t>(OnMmioWrite), mWindows.back().get()),
          "mapping the device windows");
    At = End;
  }
}

/// Takes the device windows off Base .. Base + Size, mapping again the parts of them that lie outside.
void Processor::UnmapDevices(U64 Base, U64 Size) {
  std::vector<std::pair<U64, U64>> Keep;
  for (auto Each = mWindows.begin(); Each != mWindows.end();) {
    const U64 From = (*Each)->Base, To = From + (*Each)->Size;
    if (To <= Base || From >= Base + Size) {
      ++Each;
      continue;
    }
    Check(uc_mem_unmap(mUc, From, To - From), "making room for memory");
    if (From < Base) {
      Keep.push_back({From, Base - From});
    }
    if (To > Base + Size) {
      Keep.push_back({Base + Size, To - (Base + Size)});
    }
    Each = mWindows.erase(Each);
  }
  for (const auto &[From, Length] : Keep) {
    MapDevices(From, Length);
  }
}

/// Called after every device access: a device may just have made memory usable (or taken it away). The new map
/// takes effect at once, from the next instruction on.
void Processor::NoteMemoryChange() {
  if (mBus.MemoryGeneration() != mMappedGeneration) {
    Remap();
  }
}

void Processor::HookOpcodes() {
  const auto Bytes = mBoard.Flash().Bytes();
  for (std::size_t At = 0; At + 1 < Bytes.size(); ++At) {
    if (Bytes[At] == 0x0F &&
        (Bytes[At + 1] == 0x30 || Bytes[At + 1] == 0x31 || Bytes[At + 1] == 0x32 || Bytes[At + 1] == 0x37)) {
      const U64 Address = mBoard.Flash().MappedBase() + At;
      uc_hook   Hook;
      Check(uc_hook_add(mUc, &Hook, UC_HOOK_CODE, reinterpret_cast<void *>(OnSpecial), this, Address, Address),
            "hooking MSR, time-stamp and safer-mode instructions");
    }
  }
}

void Processor::Stop(const BootEnd &End) {
  if (!mEnd) {
    mEnd = End;
  }
  uc_emu_stop(mUc);
}

// --- Hooks -------------------------------------------------------------------------------------------------------

U32 Processor::OnIn(uc_engine *, U32 Port, int Size, void *Self) {
  auto &Me = *static_cast<Processor *>(Self);
  Me.ResolveServices();
  try {
    return static_cast<U32>(Me.mBus.ReadIo(Port, Size));
  } catch (const BootEnd &End) {
    Me.Stop(End);
  } catch (const std::exception &Error) {
    Me.Stop(BootEnd(EndKind::Fault, Error.what()));
  }
  return 0xFFFFFFFF;
}

void Processor::OnOut(uc_engine *, U32 Port, int Size, U32 Value, void *Self) {
  auto &Me = *static_cast<Processor *>(Self);
  Me.ResolveServices();
  try {
    Me.mBus.WriteIo(Port, Size, Value);
    Me.NoteMemoryChange();
  } catch (const BootEnd &End) {
    Me.Stop(End);
  } catch (const std::exception &Error) {
    Me.Stop(BootEnd(EndKind::Fault, Error.what()));
  }
}

int Processor::OnCpuid(uc_engine *, void *Self) {
  auto &Me = *static_cast<Processor *>(Self);
  try {
    const auto Result = Me.mBus.Cpuid(Me.Register(UC_X86_REG_EAX), Me.Register(UC_X86_REG_ECX));
    Me.SetRegister(UC_X86_REG_EAX, Result.Eax);
    Me.SetRegister(UC_X86_REG_EBX, Result.Ebx);
    Me.SetRegister(UC_X86_REG_ECX, Result.Ecx);
    Me.SetRegister(UC_X86_REG_EDX, Result.Edx);
  } catch (const BootEnd &End) {
    Me.Stop(End);
  } catch (const std::exception &Error) {
    Me.Stop(BootEnd(EndKind::Fault, Error.what()));
  }
  return 1; // the hook has done the instruction's work
}

void Processor::OnSpecial(uc_engine *, U64 Address, U32, void *Self) {
  auto &Me     = *static_cast<Processor *>(Self);
  U8    Opcode = 0;
  Me.ReadMemory(static_cast<U32>(Address + 1), &Opcode, 1);
  try {
    if (Opcode == 0x32) { // RDMSR
      const U64 Value = Me.mBus.ReadMsr(Me.Register(UC_X86_REG_ECX));
      Me.SetRegister(UC_X86_REG_EAX, static_cast<U32>(Value));
      Me.SetRegister(UC_X86_REG_EDX, static_cast<U32>(Value >> 32));
    } else if (Opcode == 0x30) { // WRMSR
      Me.mBus.WriteMsr(Me.Register(UC_X86_REG_ECX),
                       U64{Me.Register(UC_X86_REG_EDX)} << 32 | Me.Register(UC_X86_REG_EAX));
      Me.NoteMemoryChange();
    } else if (Opcode == 0x37) { // GETSEC
      GetsecState State{Me.Register(UC_X86_REG_EAX), Me.Register(UC_X86_REG_EBX), Me.Register(UC_X86_REG_ECX),
                        Me.Register(UC_X86_REG_EDX), Me.Register(UC_X86_REG_CR4), Me.Register(UC_X86_REG_ESI)};
      Me.mBus.Getsec(State);
      Me.SetRegister(UC_X86_REG_EAX, State.Eax);
      Me.SetRegister(UC_X86_REG_EBX, State.Ebx);
      Me.SetRegister(UC_X86_REG_ECX, State.Ecx);
      Me.SetRegister(UC_X86_REG_EDX, State.Edx);
    } else { // RDTSC
      const U64 Value = Me.mBoard.Tsc().Read();
      Me.SetRegister(UC_X86_REG_EAX, static_cast<U32>(Value));
      Me.SetRegister(UC_X86_REG_EDX, static_cast<U32>(Value >> 32));
    }
    Me.SetRegister(UC_X86_REG_EIP, static_cast<U32>(Address + 2));
  } catch (const BootEnd &End) {
    Me.Stop(End);
  } catch (const std::exception &Error) {
    Me.Stop(BootEnd(EndKind::Fault, Error.what()));
  }
}

void Processor::OnBlock(uc_engine *, U64 Address, U32, void *Self) {
  auto &Me = *static_cast<Processor *>(Self);
  if (++Me.mBlocks >= Me.mSliceEnd) {
    // The block has not run yet. Unicorn does not store its address as the processor's EIP when a hook stops the
    // run, so the next slice starts from the address kept here.
    Me.mSliceStop = static_cast<U32>(Address);
    uc_emu_stop(Me.mUc);
  }
}

void Processor::ResolveServices() {
  // The core keeps its services pointer in the slot in front of the IDT. It is looked at here rather than watched
  // with a memory hook, which Unicorn would consult on every store the processor makes.
  U32 Pointer = 0;
  std::memcpy(&Pointer, &mTemporaryRam[ServicesSlot - TemporaryRamBase], sizeof Pointer);
  if (Pointer != mServicesPointer) {
    mServicesPointer = Pointer;
    mServicesHooked  = false;
  }
  if (mServicesHooked || mServicesPointer == 0) {
    return;
  }
  U32 Table = 0;
  if (!ReadMemory(mServicesPointer, &Table, 4) || Table == 0) {
    return;
  }
  U32 Entries[4] = {};
  if (!ReadMemory(Table + 24, Entries, sizeof Entries) || Entries[0] == 0) {
    return;
  }
  for (const auto Hook : mHooks) {
    uc_hook_del(mUc, Hook);
  }
  mHooks.clear();
  mInstallPpi   = Entries[0];
  mReinstallPpi = Entries[1];
  mNotifyPpi    = Entries[3];
  for (const U32 Address : {mInstallPpi, mReinstallPpi, mNotifyPpi}) {
    uc_hook Hook;
    Check(uc_hook_add(mUc, &Hook, UC_HOOK_CODE, reinterpret_cast<void *>(OnServices), this, Address, Address),
          "hooking the PEI services");
    // The core may have run this code already; its translation would not see the new hook.
    uc_ctl_remove_cache(mUc, U64{Address}, U64{Address} + 1);
    mHooks.push_back(Hook);
  }
  mServicesHooked = true;
}

void Processor::OnServices(uc_engine *, U64 Address, U32, void *Self) {
  auto     &Me           = *static_cast<Processor *>(Self);
  const U32 Stack        = Me.Register(UC_X86_REG_ESP);
  U32       Arguments[3] = {};
  Me.ReadMemory(Stack + 4, Arguments, sizeof Arguments);
  auto Record = [&Me](PpiEvent::Kind Kind, U32 GuidAddress) {
    Guid Name{};
    if (Me.ReadMemory(GuidAddress, Name.data(), Name.size())) {
      Me.mPpis.push_back({Kind, Name});
    }
  };
  if (Address == Me.mReinstallPpi) {
    U32 Descriptor[3] = {};
    if (Me.ReadMemory(Arguments[2], Descriptor, sizeof Descriptor)) {
      Record(PpiEvent::Kind::Reinstalled, Descriptor[1]);
    }
    return;
  }
  const auto Kind = Address == Me.mInstallPpi ? PpiEvent::Kind::Installed : PpiEvent::Kind::Notify;
  U32        List = Arguments[1];
  for (int Index = 0; Index < 64; ++Index, List += 12) {
    U32 Descriptor[3] = {};
    if (!Me.ReadMemory(List, Descriptor, sizeof Descriptor)) {
      break;
    }
    Record(Kind, Descriptor[1]);
    if ((Descriptor[0] & 0x80000000u) != 0) {
      break;
    }
  }
}

void Processor::OnInterrupt(uc_engine *, U32 Number, void *Self) {
  auto     &Me  = *static_cast<Processor *>(Self);
  const U32 Eip = Me.Register(UC_X86_REG_EIP);
  if (Number == 3) {
    // An assertion of EDK II's debug library: its text is the last line on the debug console.
    const auto &Text  = Me.mBoard.Find<DebugPort>()->Text();
    const auto  Start = Text.rfind("ASSERT");
    std::string Line  = Start == std::string::npos ? "breakpoint" : Text.substr(Start);
    if (const auto End = Line.find_first_of("\r\n"); End != std::string::npos) {
      Line.resize(End);
    }
    Me.mAssertions.push_back(Line);
    for (const auto &Each : *Me.mTolerated) {
      if (Line.find(Each) != std::string::npos) {
        return; // reported, and the core goes on as a release build would
      }
    }
    Me.Stop(BootEnd(EndKind::Fault, "assertion failed: " + Line));
    return;
  }
  Me.Stop(BootEnd(EndKind::Fault, Format("processor exception %u at EIP 0x%08X", Number, Eip)));
}

bool Processor::OnBadAccess(uc_engine *, uc_mem_type Type, U64 Address, int Size, int64_t Value, void *Self) {
  auto       &Me  = *static_cast<Processor *>(Self);
  const U32   Eip = Me.Register(UC_X86_REG_EIP);
  std::string Why;
  switch (Type) {
    case UC_MEM_WRITE_PROT:
      Why = Format("write of %d bytes at 0x%08llX, value 0x%llX, into read-only flash (a write to a global?)", Size,
                   static_cast<unsigned long long>(Address), static_cast<unsigned long long>(Value));
      break;
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
      Why = Format("instruction fetch at 0x%08llX, where no code can be", static_cast<unsigned long long>(Address));
      break;
    default:
      Why = Format("access of %d bytes at 0x%08llX that no device claims", Size,
                   static_cast<unsigned long long>(Address));
      break;
  }
  Me.Stop(BootEnd(EndKind::Fault, Why + Format(" (EIP 0x%08X)", Eip)));
  return false;
}

bool Processor::OnInvalid(uc_engine *, void *Self) {
  auto &Me = *static_cast<Processor *>(Self);
  Me.Stop(BootEnd(EndKind::Fault, Format("invalid instruction at EIP 0x%08X", Me.Register(UC_X86_REG_EIP))));
  return false;
}

U64 Processor::OnMmioRead(uc_engine *, U64 Offset, unsigned Size, void *Window) {
  auto &Where = *static_cast<MmioWindow *>(Window);
  auto &Me    = *Where.Owner;
  try {
    return Me.mBus.ReadMemory(Where.Base + Offset, Size);
  } catch (const BootEnd &End) {
    Me.Stop(End);
  } catch (const std::exception &Error) {
    Me.Stop(BootEnd(EndKind::Fault, Error.what()));
  }
  return AllOnes(Size);
}

void Processor::OnMmioWrite(uc_engine *, U64 Offset, unsigned Size, U64 Value, void *Window) {
  auto &Where = *static_cast<MmioWindow *>(Window);
  auto &Me    = *Where.Owner;
  try {
    Me.mBus.WriteMemory(Where.Base + Offset, Size, Value);
    Me.NoteMemoryChange();
  } catch (const BootEnd &End) {
    Me.Stop(End);
  } catch (const std::exception &Error) {
    Me.Stop(BootEnd(EndKind::Fault, Error.what()));
  }
}

// --- Running -----------------------------------------------------------------------------------------------------

bool Processor::ReadMemory(U32 Address, void *Into, std::size_t Size) const {
  const U64 End = U64{Address} + Size;
  if (Address >= TemporaryRamBase && End <= U64{TemporaryRamBase} + TemporaryRamSize) {
    std::memcpy(Into, mTemporaryRam.data() + (Address - TemporaryRamBase), Size);
    return true;
  }
  for (const auto &Each : mBus.Memory()) { // flash and, once it is usable, DRAM
    if (Address >= Each.Base && End <= Each.Base + Each.Bytes.size()) {
      std::memcpy(Into, Each.Bytes.data() + (Address - Each.Base), Size);
      return true;
    }
  }
  return false;
}

Outcome Processor::Run(const std::vector<std::string> &Tolerated, Nanoseconds Limit, U64 Slice) {
  mTolerated                 = &Tolerated;
  const Nanoseconds Deadline = mBoard.Time().Now() + Limit;

  // The hand-off data of a reset vector: boot volume, temporary RAM split into heap and stack.
  const U32 HandOff[9] = {36,
                          mBootVolume,
                          mBootVolumeSize,
                          TemporaryRamBase,
                          TemporaryRamSize,
                          TemporaryRamBase,
                          HeapSize,
                          TemporaryRamBase + HeapSize,
                          StackTop - (TemporaryRamBase + HeapSize)};
  std::memcpy(&mTemporaryRam[HandOffData - TemporaryRamBase], HandOff, sizeof HandOff);
  const U32 Ppi[3] = {0x80000010u /* PPI, end of list */, SecPpiList + 12, 0};
  std::memcpy(&mTemporaryRam[SecPpiList - TemporaryRamBase], Ppi, sizeof Ppi);
  std::memcpy(&mTemporaryRam[SecPpiList + 12 - TemporaryRamBase], SecMarkerGuid, 16);
  std::memset(&mTemporaryRam[ServicesSlot - TemporaryRamBase], 0, 4 + IdtLimit + 1);
  mTemporaryRam[ReturnTrap - TemporaryRamBase] = 0xF4;

  uc_x86_mmr Idt{0, IdtBase, IdtLimit, 0};
  Check(uc_reg_write(mUc, UC_X86_REG_IDTR, &Idt), "setting the IDT");
  const U32 Stack    = StackTop - 16;
  const U32 Frame[3] = {ReturnTrap, HandOffData, SecPpiList};
  std::memcpy(&mTemporaryRam[Stack - TemporaryRamBase], Frame, sizeof Frame);
  SetRegister(UC_X86_REG_ESP, Stack);
  SetRegister(UC_X86_REG_EBP, 0);

  U32      Eip   = mEntry;
  unsigned Quiet = 0;
  for (;;) {
    const U64 Before = mBus.AccessCount();
    // Slices end after a count of blocks, not after wall-clock time: a timed stop leaves no address to resume
    // from, and it would make runs differ with the machine's load.
    mSliceEnd          = mBlocks + Slice;
    mSliceStop         = 0;
    const uc_err Error = uc_emu_start(mUc, Eip, NoEnd, 0, 0);
    Eip                = Register(UC_X86_REG_EIP);
    if (mSliceStop != 0) {
      Eip = mSliceStop;
    }
    if (mEnd) {
      return {mEnd->Kind, mEnd->Next, mEnd->Reason, Eip, 0};
    }
    if (Error != UC_ERR_OK) {
      return {EndKind::Fault, ResetKind::PowerOn, Format("the processor stopped: %s", uc_strerror(Error)), Eip, 0};
    }
    U8 Previous = 0;
    ReadMemory(Eip - 1, &Previous, 1);
    const bool Halted = Previous == 0xF4;
    if (Halted && Eip - 1 == ReturnTrap) {
      return {EndKind::Fault, ResetKind::PowerOn, "the PEI core returned to its caller", Eip, 0};
    }
    if (Halted && Register(UC_X86_REG_EBX) == 0x46464F48) {
      return {EndKind::HandOff, ResetKind::PowerOn, "PEI handed over to the next phase", Eip, Register(UC_X86_REG_EAX)};
    }
    if (mBoard.Time().Now() >= Deadline) {
      return {EndKind::DeadLoop, ResetKind::PowerOn,
              Format("still busy after %llu s of virtual time, at EIP 0x%08X",
                     static_cast<unsigned long long>(Limit / Second), Eip),
              Eip, 0};
    }
    const bool Idle = Halted || mBus.AccessCount() == Before;
    Quiet           = Idle ? Quiet + 1 : 0;
    if (!Halted && Quiet < 2) {
      continue;
    }
    // Waiting for ever unless a timer on the board ends it (a watchdog).
    if (mBoard.Time().HasAlarm()) {
      try {
        mBoard.Time().Advance(mBoard.Time().NextAlarm() - mBoard.Time().Now());
      } catch (const BootEnd &End) {
        return {End.Kind, End.Next, End.Reason + Format(" while the processor waited at EIP 0x%08X", Eip), Eip, 0};
      }
      Quiet = 0;
      continue;
    }
    return {EndKind::DeadLoop, ResetKind::PowerOn,
            Format("%s at EIP 0x%08X with nothing on the board left to change that", Halted ? "halted" : "dead loop",
                   Halted ? Eip - 1 : Eip),
            Eip, 0};
  }
}

U32 Processor::HeapPeak() const {
  for (U32 At = HeapSize; At > 0; --At) {
    if (mTemporaryRam[At - 1] != Unused) {
      return At;
    }
  }
  return 0;
}

U32 Processor::StackPeak() const {
  const U32 Low = HeapSize, High = StackTop - TemporaryRamBase;
  for (U32 At = Low; At < High; ++At) {
    if (mTemporaryRam[At] != Unused) {
      return High - At;
    }
  }
  return 0;
}

} // namespace Emulation::Pei
