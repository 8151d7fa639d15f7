// The PEI services, HOBs and the hardware seam of the host build, over a simulated board.
#include "PeiBoard.h"

#include <HostInternal.h>

#include <Ppi/SiPreMemPolicy.h>

#include "Emulation/Board/PostCodes.h"

extern "C" {
#include <Library/HobLib.h>
#include <Library/IoLib.h>
#include <Library/PciExpressLib.h>
#include <Library/PeiServicesLib.h>
#include <Ppi/Reset2.h>
}

#include <cstring>

namespace Qz::Host::Pei {

// Backs the PEI library calls of the code under test with a simulated board and a small set of
// in-memory lists. Register, port, MSR and CPUID accesses go through Bus() to the board of the
// current Platform, while PPIs, notifications, HOBs and the boot mode collect in gPei, where the
// Platform accessors read them. A Platform must exist before any of these calls runs. Boot empties
// the lists, starts the board and runs the body, and a BootEnd exception thrown from deep inside a
// call is how the board stops it. PolicyTable separately assembles the config blocks that a test
// installs as policy.
ControlRegisters gControl;

namespace {

struct Notification {
  EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor;
};

// One boot's records plus the board pointer. Boot clears the records one by one rather than
// assigning a fresh State, because Current must survive from one boot to the next.
struct State {
  Platform                                *Current = nullptr;
  std::vector<InstalledPpi>                Ppis;
  std::vector<Notification>                Notifications;
  // Each HOB has its own buffer, so pointers handed out into one stay valid while the outer vector
  // grows: growth moves the inner vectors and leaves their bytes where they are.
  std::vector<std::vector<UINT8>>          Hobs; ///< GUID HOBs: header, then data.
  std::vector<Platform::MmioHob>           Mmio;
  std::vector<Platform::MemoryHob>         Memory;
  Platform::PeiMemory                      PeiMemory;
  std::vector<Platform::PortWrite>         Writes;
  EFI_BOOT_MODE                            Mode     = BOOT_WITH_FULL_CONFIGURATION;
  bool                                     InNotify = false;
  std::vector<EFI_PEI_NOTIFY_DESCRIPTOR *> Pending;
};
// The C service functions have no context argument, so they reach the board through this one
// object. That allows one live Platform at a time: a second would take over Current, and
// destroying either one clears it.
State gPei;

} // namespace

Emulation::Bus &Bus() {
  if (gPei.Current == nullptr) {
    throw std::logic_error("hardware access with no board");
  }
  return gPei.Current->Lines();
}

namespace {

// Added to the offset that the PciExpress functions receive. Device 0x1F, function 0 on bus 0 has
// offset 0xF8000, so its registers appear on the bus at 0xF80F8000.
constexpr UINT64 PciExpressBase = 0xF8000000;

void MapPorts() {
  // The counter is wider than a port number because the loop ends at 0x10000, a value that a
  // UINT16 would wrap past.
  for (UINT32 Port = 0; Port < 0x10000; Port++) {
    if (Port >= 0x70 && Port <= 0x73) {
      continue; // The CMOS banks of the host stand-ins.
    }
    // The handlers call Bus() at each access instead of keeping a board reference, so they follow
    // whichever Platform is current.
    Io::Map(
        static_cast<UINT16>(Port), [Port](UINT8 Width) { return static_cast<UINT32>(Bus().ReadIo(Port, Width)); },
        [Port](UINT8 Width, UINT32 Value) {
          // Recorded before the board sees it: if the board ends the boot inside WriteIo, the
          // exception skips whatever follows, and the final write would be missing from
          // PortWrites.
          gPei.Writes.push_back({Port, Value});
          Bus().WriteIo(Port, Width, Value);
        });
  }
}

// Calls each registered callback whose GUID matches. Entries stay registered, so a second install
// of the same GUID calls them again. Callbacks get a null PEI services pointer and their status is
// ignored.
void RunNotifications(const EFI_GUID &Guid, void *Interface) {
  for (auto &Entry : gPei.Notifications) {
    if (CompareGuid(Entry.Descriptor->Guid, &Guid)) {
      Entry.Descriptor->Notify(nullptr, Entry.Descriptor, Interface);
    }
  }
}

} // namespace

// The settings are complete before the board is built from them: text first, then whatever Prepare
// adds.
Platform::Platform(const std::string &BoardText, const std::function<void(Emulation::Description &)> &Prepare)
    : mSettings(std::make_unique<Emulation::Description>()) {
  mSettings->Parse(BoardText, "test.board");
  if (Prepare) {
    Prepare(*mSettings);
  }
  mBoard = std::make_unique<Emulation::Board>(*mSettings);
  // Has to follow the construction of the board, which is what reads the settings; any earlier and
  // they would all still count as unread.
  mSettings->RejectUnread();
  // Published only once parsing and construction have succeeded, so a board file that throws
  // leaves no dangling Current behind.
  gPei.Current = this;
  gControl     = {};
  MapPorts();
}

Platform::~Platform() {
  // Also resets Current to null, so a late hardware access throws in Bus() instead of reaching a
  // destroyed board.
  gPei = State{};
  Qz::Host::ForgetPoolLeaks(); // PEI pool lives to the end of PEI.
}

// PPIs, notifications and HOBs from before the call are dropped, so a test must install its PPIs
// inside Body. The control registers are not reset here and carry over from the previous boot.
Outcome Platform::Boot(const std::function<void()> &Body, EFI_BOOT_MODE Mode) {
  gPei.Ppis.clear();
  gPei.Notifications.clear();
  gPei.Hobs.clear();
  gPei.Mmio.clear();
  gPei.Memory.clear();
  gPei.PeiMemory = {};
  gPei.Writes.clear();
  gPei.Mode = Mode;
  // mNext holds the reset kind that the previous boot asked for, which lets a test run a reset and
  // the boot after it as two Boot calls on one Platform.
  mBoard->Start(mNext);
  // Called when the code under test spins forever. If an alarm is pending, time jumps straight to
  // it: with Now at 100 and the alarm at 250 it advances by 150, and whatever the alarm triggers
  // can end the boot. With no alarm nothing could ever change, so the boot ends as a DeadLoop.
  OnDeadLoop([this] {
    auto &Time = mBoard->Time();
    if (Time.HasAlarm()) {
      Time.Advance(Time.NextAlarm() - Time.Now());
    }
    throw Emulation::BootEnd(Emulation::EndKind::DeadLoop, "dead loop with nothing pending on the board");
  });
  // The result for a Body that returns; the catch block replaces it when the board ends the boot.
  Outcome Result{true, Emulation::EndKind::HandOff, Emulation::ResetKind::PowerOn, ""};
  try {
    Body();
    // Reached only when Body returns. It forgets an earlier reset request, so the next boot is a
    // power-on.
    mNext = Emulation::ResetKind::PowerOn;
  } catch (const Emulation::BootEnd &End) {
    Result = {false, End.Kind, End.Next, End.Reason};
    mNext  = End.Next;
  }
  // The handler captures this, so it is removed before Boot returns.
  OnDeadLoop({});
  return Result;
}

const std::vector<InstalledPpi> &Platform::Ppis() const {
  return gPei.Ppis;
}

void *Platform::Locate(const EFI_GUID &Guid, UINTN Instance) const {
  for (const auto &Each : gPei.Ppis) {
    // The order of the operands matters: Instance is decremented only on a GUID match. For
    // Instance 1, the first match compares 1 with 0 and leaves 0, and the second match is
    // returned.
    if (CompareGuid(&Each.Guid, &Guid) && Instance-- == 0) {
      return Each.Interface;
    }
  }
  return nullptr;
}

bool Platform::Has(const EFI_GUID &Guid, UINTN Instance) const {
  for (const auto &Each : gPei.Ppis) {
    if (CompareGuid(&Each.Guid, &Guid) && Instance-- == 0) {
      return true;
    }
  }
  return false;
}

void Platform::Install(const EFI_GUID &Guid, void *Interface) {
  // Added before the callbacks run, so a callback that locates the same GUID finds it.
  gPei.Ppis.push_back({Guid, Interface});
  RunNotifications(Guid, Interface);
}

std::vector<std::vector<UINT8>> Platform::GuidHobs(const EFI_GUID &Guid) const {
  std::vector<std::vector<UINT8>> Found;
  for (const auto &Hob : gPei.Hobs) {
    if (CompareGuid(&reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob.data())->Name, &Guid)) {
      // Copies the data without its header. The stored buffer was already trimmed, so the size
      // equals the length asked for, not the rounded one.
      Found.emplace_back(Hob.begin() + sizeof(EFI_HOB_GUID_TYPE), Hob.end());
    }
  }
  return Found;
}

const std::vector<Platform::MemoryHob> &Platform::MemoryHobs() const {
  return gPei.Memory;
}

const Platform::PeiMemory &Platform::InstalledMemory() const {
  return gPei.PeiMemory;
}

EFI_BOOT_MODE Platform::BootMode() const {
  return gPei.Mode;
}

const std::vector<Platform::MmioHob> &Platform::MmioHobs() const {
  return gPei.Mmio;
}

std::vector<UINT32> Platform::PostCodes() const {
  auto *Ports = mBoard->Find<Emulation::PostCodePorts>();
  // A board without the port device yields an empty list, the same as a boot that showed no codes.
  return Ports != nullptr ? Ports->Codes() : std::vector<UINT32>{};
}

const std::vector<Platform::PortWrite> &Platform::PortWrites() const {
  return gPei.Writes;
}

std::vector<UINT8> &PolicyTable::AddRaw(const EFI_GUID &Guid, size_t Size) {
  // The block starts zeroed, so fields that a test leaves alone read as 0. Size must cover at
  // least the header written below. A later AddRaw can invalidate the returned reference, but not
  // pointers to the block's bytes, which stay in place when mBlocks grows.
  auto &Block    = mBlocks.emplace_back(Size, 0);
  auto *Header   = reinterpret_cast<ConfigBlockHeader *>(Block.data());
  Header->Length = static_cast<UINT16>(Size);
  Header->Guid   = Guid;
  return Block;
}

void *PolicyTable::Find(const EFI_GUID &Guid) {
  // Once Build has run, only the table is searched, so edits through the result reach the copy
  // that the firmware reads.
  if (!mTable.empty()) {
    // Blocks lie back to back after the table header, and the condition makes sure a whole block
    // header fits before it is read.
    for (size_t Offset = sizeof(ConfigBlockTable); Offset + sizeof(ConfigBlockHeader) <= mTable.size();) {
      auto *Header = reinterpret_cast<ConfigBlockHeader *>(mTable.data() + Offset);
      if (std::memcmp(&Header->Guid, &Guid, sizeof Guid) == 0) {
        return Header;
      }
      // Length includes the block's own header, so adding it lands on the next block.
      Offset += Header->Length;
    }
    return nullptr;
  }
  for (auto &Block : mBlocks) {
    if (std::memcmp(&reinterpret_cast<ConfigBlockHeader *>(Block.data())->Guid, &Guid, sizeof Guid) == 0) {
      return Block.data();
    }
  }
  return nullptr;
}

void *PolicyTable::Build() {
  // Starts again from an empty header, so building twice does not append the blocks twice; edits
  // made in the earlier table are lost.
  mTable.assign(sizeof(ConfigBlockTable), 0);
  for (const auto &Block : mBlocks) {
    mTable.insert(mTable.end(), Block.begin(), Block.end());
  }
  // Taken after the inserts, which may have moved the buffer. Length covers the header and all
  // blocks and is 16 bits wide, so the table must stay below 64 KiB.
  auto *Header       = reinterpret_cast<ConfigBlockTable *>(mTable.data());
  Header->Length     = static_cast<UINT16>(mTable.size());
  Header->BlockCount = static_cast<UINT16>(mBlocks.size());
  return mTable.data();
}

} // namespace Qz::Host::Pei

using Qz::Host::Pei::gPei;

extern "C" {

// --- The hardware seam: MMIO and PCI Express configuration space --------------------------------------------

#define QZ_MMIO(Bits)                                                                                                  \
  UINT##Bits EFIAPI MmioRead##Bits(UINTN Address) {                                                                    \
    return static_cast<UINT##Bits>(Qz::Host::Pei::Bus().ReadMemory(Address, Bits / 8));                                \
  }                                                                                                                    \
  UINT##Bits EFIAPI MmioWrite##Bits(UINTN Address, UINT##Bits Value) {                                                 \
    Qz::Host::Pei::Bus().WriteMemory(Address, Bits / 8, Value);                                                        \
    return Value;                                                                                                      \
  }                                                                                                                    \
  UINT##Bits EFIAPI MmioOr##Bits(UINTN Address, UINT##Bits OrData) {                                                   \
    return MmioWrite##Bits(Address, static_cast<UINT##Bits>(MmioRead##Bits(Address) | OrData));                        \
  }                                                                                                                    \
  UINT##Bits EFIAPI MmioAnd##Bits(UINTN Address, UINT##Bits AndData) {                                                 \
    return MmioWrite##Bits(Address, static_cast<UINT##Bits>(MmioRead##Bits(Address) & AndData));                       \
  }                                                                                                                    \
  UINT##Bits EFIAPI MmioAndThenOr##Bits(UINTN Address, UINT##Bits AndData, UINT##Bits OrData) {                        \
    return MmioWrite##Bits(Address, static_cast<UINT##Bits>((MmioRead##Bits(Address) & AndData) | OrData));            \
  }                                                                                                                    \
  UINT##Bits EFIAPI PciExpressRead##Bits(UINTN Address) {                                                              \
    return MmioRead##Bits(Qz::Host::Pei::PciExpressBase + Address);                                                    \
  }                                                                                                                    \
  UINT##Bits EFIAPI PciExpressWrite##Bits(UINTN Address, UINT##Bits Value) {                                           \
    return MmioWrite##Bits(Qz::Host::Pei::PciExpressBase + Address, Value);                                            \
  }                                                                                                                    \
  UINT##Bits EFIAPI PciExpressOr##Bits(UINTN Address, UINT##Bits OrData) {                                             \
    return MmioOr##Bits(Qz::Host::Pei::PciExpressBase + Address, OrData);                                              \
  }                                                                                                                    \
  UINT##Bits EFIAPI PciExpressAnd##Bits(UINTN Address, UINT##Bits AndData) {                                           \
    return MmioAnd##Bits(Qz::Host::Pei::PciExpressBase + Address, AndData);                                            \
  }                                                                                                                    \
  UINT##Bits EFIAPI PciExpressAndThenOr##Bits(UINTN Address, UINT##Bits AndData, UINT##Bits OrData) {                  \
    return MmioAndThenOr##Bits(Qz::Host::Pei::PciExpressBase + Address, AndData, OrData);                              \
  }

// Each line defines the MMIO and PCI Express functions of one width. Or, And and AndThenOr make
// one read and one write on the bus, so the board sees both. Writes return the value passed in,
// not a read-back. The casts narrow the int that 8- and 16-bit operands are promoted to.
QZ_MMIO(8)
QZ_MMIO(16)
QZ_MMIO(32)
#undef QZ_MMIO

UINT64 EFIAPI MmioRead64(UINTN Address) {
  return Qz::Host::Pei::Bus().ReadMemory(Address, 8);
}

// --- PEI services -----------------------------------------------------------------------------------------------

EFI_STATUS EFIAPI PeiServicesInstallPpi(CONST EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  for (;; PpiList++) {
    // Callbacks for this entry run before the next entry of the list is installed.
    gPei.Current->Install(*PpiList->Guid, PpiList->Ppi);
    // The flag sits on the last real entry, which is why it is tested after the install; even a
    // list of one must carry it.
    if ((PpiList->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
      return EFI_SUCCESS;
    }
  }
}

EFI_STATUS EFIAPI PeiServicesLocatePpi(CONST EFI_GUID *Guid, UINTN Instance, EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor,
                                       VOID **Ppi) {
  // Has decides, not the pointer from Locate: a signal PPI is installed with a null interface and
  // must still be found.
  if (!gPei.Current->Has(*Guid, Instance)) {
    return EFI_NOT_FOUND;
  }
  void *Found = gPei.Current->Locate(*Guid, Instance);
  // Only GUID and interface are kept, so there is no descriptor to hand back.
  if (PpiDescriptor != nullptr) {
    *PpiDescriptor = nullptr;
  }
  *Ppi = Found;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiServicesNotifyPpi(CONST EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  // The callback takes a non-const descriptor. Only the pointer is stored, so the descriptor must
  // stay alive while notifications can still fire.
  auto *Descriptor = const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(NotifyList);
  gPei.Notifications.push_back({Descriptor});
  // A PPI that is there already is notified at once.
  if (gPei.Current->Has(*Descriptor->Guid)) {
    Descriptor->Notify(nullptr, Descriptor, gPei.Current->Locate(*Descriptor->Guid));
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiServicesSetBootMode(EFI_BOOT_MODE BootMode) {
  gPei.Mode = BootMode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiServicesInstallPeiMemory(EFI_PHYSICAL_ADDRESS MemoryBegin, UINT64 MemoryLength) {
  // The old count is read before the assignment replaces it, so a test can tell a repeated install
  // from a single one; the last range wins.
  gPei.PeiMemory = {MemoryBegin, MemoryLength, gPei.PeiMemory.Installs + 1};
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiServicesGetBootMode(EFI_BOOT_MODE *BootMode) {
  *BootMode = gPei.Mode;
  return EFI_SUCCESS;
}

VOID EFIAPI PeiServicesResetSystem2(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData) {
  // The reset goes through the installed PPI, whose ResetSystem acts on the board; with no such
  // PPI the call simply returns.
  if (auto *Reset = static_cast<EFI_PEI_RESET2_PPI *>(gPei.Current->Locate(gEfiPeiReset2PpiGuid))) {
    Reset->ResetSystem(ResetType, ResetStatus, DataSize, ResetData);
  }
}

// --- HOBs -------------------------------------------------------------------------------------------------------

VOID EFIAPI BuildResourceDescriptorHob(EFI_RESOURCE_TYPE ResourceType, EFI_RESOURCE_ATTRIBUTE_TYPE Attributes,
                                       EFI_PHYSICAL_ADDRESS PhysicalStart, UINT64 NumberOfBytes) {
  // Memory ranges are kept apart from MMIO ranges, since tests read them through separate
  // accessors.
  if (ResourceType == EFI_RESOURCE_SYSTEM_MEMORY || ResourceType == EFI_RESOURCE_MEMORY_RESERVED) {
    gPei.Memory.push_back({ResourceType, Attributes, PhysicalStart, NumberOfBytes});
    return;
  }
  // These expectations mark the test as failed but do not stop it, so the range is recorded either
  // way.
  EXPECT_EQ(ResourceType, EFI_RESOURCE_MEMORY_MAPPED_IO);
  EXPECT_EQ(Attributes, 0x403U);
  gPei.Mmio.push_back({PhysicalStart, NumberOfBytes, true});
}

VOID EFIAPI BuildMemoryAllocationHob(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, EFI_MEMORY_TYPE MemoryType) {
  EXPECT_EQ(MemoryType, EfiMemoryMappedIO);
  // Shares a list with the MMIO resource HOBs, which keeps the order of both kinds; false marks an
  // entry as an allocation.
  gPei.Mmio.push_back({BaseAddress, Length, false});
}

VOID *EFIAPI BuildGuidHob(CONST EFI_GUID *Guid, UINTN DataLength) {
  // Lengths round up to 8 bytes, as the PEI core's do.
  const size_t Length      = (sizeof(EFI_HOB_GUID_TYPE) + DataLength + 7) & ~size_t{7};
  auto        &Hob         = gPei.Hobs.emplace_back(Length, 0);
  auto        *Header      = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob.data());
  Header->Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
  Header->Header.HobLength = static_cast<UINT16>(Length);
  Header->Name             = *Guid;
  // Shrinking a vector does not reallocate, so Header and the returned pointer stay valid. The
  // header keeps the rounded length.
  Hob.resize(sizeof(EFI_HOB_GUID_TYPE) + DataLength); // What a test sees is the data only.
  return Hob.data() + sizeof(EFI_HOB_GUID_TYPE);
}

VOID *EFIAPI BuildGuidDataHob(CONST EFI_GUID *Guid, VOID *Data, UINTN DataLength) {
  void *Hob = BuildGuidHob(Guid, DataLength);
  std::memcpy(Hob, Data, DataLength);
  return Hob;
}

// Returns the HOB's header, unlike BuildGuidHob, which returns the data after it.
VOID *EFIAPI GetFirstGuidHob(CONST EFI_GUID *Guid) {
  for (auto &Hob : gPei.Hobs) {
    if (CompareGuid(&reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob.data())->Name, Guid)) {
      return Hob.data();
    }
  }
  return nullptr;
}

// The processor's own registers: MSRs and CPUID go to the board's processor; the control registers are kept here.
UINT64 EFIAPI AsmReadMsr64(UINT32 Index) {
  return Qz::Host::Pei::Bus().ReadMsr(Index);
}

UINT64 EFIAPI AsmWriteMsr64(UINT32 Index, UINT64 Value) {
  Qz::Host::Pei::Bus().WriteMsr(Index, Value);
  return Value;
}

// Each output pointer may be null when the caller does not need that register. The return value is
// the leaf asked for, not a result.
UINT32 EFIAPI AsmCpuidEx(UINT32 Index, UINT32 SubIndex, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  const auto Result = Qz::Host::Pei::Bus().Cpuid(Index, SubIndex);
  if (Eax != nullptr) {
    *Eax = Result.Eax;
  }
  if (Ebx != nullptr) {
    *Ebx = Result.Ebx;
  }
  if (Ecx != nullptr) {
    *Ecx = Result.Ecx;
  }
  if (Edx != nullptr) {
    *Edx = Result.Edx;
  }
  return Index;
}

UINT32 EFIAPI AsmCpuid(UINT32 Index, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  // Leaves that depend on a sub-leaf answer for sub-leaf 0.
  return AsmCpuidEx(Index, 0, Eax, Ebx, Ecx, Edx);
}

UINTN EFIAPI AsmReadCr0(VOID) {
  return Qz::Host::Pei::gControl.Cr0;
}
UINTN EFIAPI AsmWriteCr0(UINTN Value) {
  return Qz::Host::Pei::gControl.Cr0 = Value;
}
UINTN EFIAPI AsmReadCr4(VOID) {
  return Qz::Host::Pei::gControl.Cr4;
}
UINTN EFIAPI AsmWriteCr4(UINTN Value) {
  return Qz::Host::Pei::gControl.Cr4 = Value;
}

// The TXT step's instructions: GETSEC goes to the board with the current CR4. The launcher cannot run here (it
// tears down the stack); its stand-in hands the board the GETSEC[ENTERACCS] that it ends with, which ends the boot.
UINT32 EFIAPI TxtGetsec(UINT32 Leaf, UINT32 Ebx) {
  Emulation::GetsecState State{Leaf, Ebx, 0, 0, static_cast<UINT32>(Qz::Host::Pei::gControl.Cr4), 0};
  // The board answers by changing State in place, so Eax is read only after the call.
  Qz::Host::Pei::Bus().Getsec(State);
  return State.Eax;
}

static VOID LaunchAcm(UINT32 Function) {
  // Set before State copies Cr4 below, so the board sees these bits at the launch. They stay set
  // in gControl, where a test can check them afterwards.
  Qz::Host::Pei::gControl.Cr4 |= 0x4208;
  const auto             Base = static_cast<UINT32>(Qz::Host::Pei::Bus().ReadMemory(0xFED3027C, 4));
  // The module's header gives its size in 4-byte units: a stored 0x1000 means 0x4000 bytes.
  const auto             Size = static_cast<UINT32>(Qz::Host::Pei::Bus().ReadMemory(Base + 24, 4)) * 4;
  Emulation::GetsecState State{2, Base, Size, 0, static_cast<UINT32>(Qz::Host::Pei::gControl.Cr4), Function};
  Qz::Host::Pei::Bus().Getsec(State);
  // Reached only if the board let ENTERACCS return, which is reported as a fault instead of going
  // back to the caller.
  Qz::Host::Pei::Bus().Fault("GETSEC[ENTERACCS] returned to the launcher");
}

VOID EFIAPI TxtAcmLauncherFunction0() {
  LaunchAcm(0);
}

VOID EFIAPI TxtAcmLauncherFunction7() {
  LaunchAcm(7);
}

} // extern "C"
