// The PEI side of the host build for the pre-memory silicon code: the hardware seam (MMIO, PCI Express
// configuration space and I/O ports) goes to a simulated board, and a small PEI core keeps PPIs, notifications,
// HOBs and the boot mode. Each boot runs until the code returns or the board ends it (a reset, a sleep, a fault).
#pragma once

#include <Host.h>

#include <memory>
#include <string>
#include <vector>

#include "Emulation/Board/Board.h"

extern "C" {
#include <PiPei.h>
}

namespace Qz::Host::Pei {

/// The processor's control registers as the code under test left them; a new Platform clears them.
struct ControlRegisters {
  UINTN Cr0 = 0;
  UINTN Cr4 = 0;
};
extern ControlRegisters gControl;

/// The bus of the current board.
Emulation::Bus &Bus();

struct InstalledPpi {
  EFI_GUID Guid;
  void    *Interface;
};

/// How a boot ended.
struct Outcome {
  bool                 Returned; ///< The code returned: the boot did not end on the board.
  Emulation::EndKind   Kind;
  Emulation::ResetKind Next;
  std::string          Reason;
};

class Platform {
public:
  /// A board made from board-file text; Prepare may add what text cannot hold (SPD images).
  explicit Platform(const std::string                                   &BoardText = "",
                    const std::function<void(Emulation::Description &)> &Prepare   = {});
  ~Platform();

  Emulation::Board &Board() { return *mBoard; }
  Emulation::Bus   &Lines() { return mBoard->Lines(); }

  /// Runs Body as one boot; afterwards the board starts the next boot as the end asked (a return starts nothing).
  Outcome Boot(const std::function<void()> &Body, EFI_BOOT_MODE Mode = BOOT_WITH_FULL_CONFIGURATION);

  /// The PPIs in the order of installation, and the HOBs, of the current or last boot.
  const std::vector<InstalledPpi> &Ppis() const;
  void                            *Locate(const EFI_GUID &Guid, UINTN Instance = 0) const;
  /// Whether an instance is installed; signal PPIs have no interface, so Locate cannot tell.
  bool                            Has(const EFI_GUID &Guid, UINTN Instance = 0) const;
  void                            Install(const EFI_GUID &Guid, void *Interface);
  std::vector<std::vector<UINT8>> GuidHobs(const EFI_GUID &Guid) const;
  struct MmioHob {
    EFI_PHYSICAL_ADDRESS Base;
    UINT64               Length;
    bool                 Resource;
  };
  const std::vector<MmioHob> &MmioHobs() const;
  /// The resource HOBs of memory (system memory and reserved ranges), in order, and the PEI memory installed.
  struct MemoryHob {
    EFI_RESOURCE_TYPE           Type;
    EFI_RESOURCE_ATTRIBUTE_TYPE Attributes;
    EFI_PHYSICAL_ADDRESS        Base;
    UINT64                      Length;
  };
  const std::vector<MemoryHob> &MemoryHobs() const;
  struct PeiMemory {
    EFI_PHYSICAL_ADDRESS Base     = 0;
    UINT64               Length   = 0;
    unsigned             Installs = 0;
  };
  const PeiMemory &InstalledMemory() const;
  EFI_BOOT_MODE    BootMode() const;

  /// The codes that ports 0x81 and 0x80 showed during the last boot.
  std::vector<UINT32> PostCodes() const;

  /// Every write to an I/O port during the last boot, in order.
  struct PortWrite {
    UINT32 Port;
    UINT32 Value;
  };
  const std::vector<PortWrite> &PortWrites() const;

private:
  std::unique_ptr<Emulation::Description> mSettings;
  std::unique_ptr<Emulation::Board>       mBoard;
  Emulation::ResetKind                    mNext = Emulation::ResetKind::PowerOn;
};

/// A policy table made of blocks, each starting with its 28-byte header (GUID and length filled in).
class PolicyTable {
public:
  template <class T>
  T &Add(const EFI_GUID &Guid) {
    auto &Block = AddRaw(Guid, sizeof(T));
    return *reinterpret_cast<T *>(Block.data());
  }
  std::vector<UINT8> &AddRaw(const EFI_GUID &Guid, size_t Size);
  /// The block added with Guid, or nullptr; after Build, the block inside the table.
  void *Find(const EFI_GUID &Guid);
  /// The table in one piece; valid until the next Add.
  void *Build();

private:
  std::vector<std::vector<UINT8>> mBlocks;
  std::vector<UINT8>              mTable;
};

} // namespace Qz::Host::Pei
