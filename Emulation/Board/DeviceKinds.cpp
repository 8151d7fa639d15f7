// The kinds of device a board can hold. A new device model adds its maker here. Devices are made in this order, and
// a device finds through Wiring::Parts only those made before it (the chipset finds the HPET it decodes).
#include "Emulation/Board/Board.h"
#include "Emulation/Board/DebugPort.h"
#include "Emulation/Board/Hpet.h"
#include "Emulation/Board/PciPorts.h"
#include "Emulation/Board/PostCodes.h"
#include "Emulation/Board/RealTimeClock.h"
#include "Emulation/Board/Silicon/DmiLink.h"
#include "Emulation/Board/Silicon/GraphicsPorts.h"
#include "Emulation/Board/Silicon/HostBridge.h"
#include "Emulation/Board/Silicon/ManagementEngine.h"
#include "Emulation/Board/Silicon/MemoryController.h"
#include "Emulation/Board/Silicon/PchChipset.h"
#include "Emulation/Board/Silicon/PciTree.h"
#include "Emulation/Board/Silicon/PowerManagement.h"
#include "Emulation/Board/Silicon/Processor.h"
#include "Emulation/Board/Silicon/SaferMode.h"
#include "Emulation/Board/Silicon/SmbusController.h"
#include "Emulation/Board/Silicon/SpiController.h"

namespace Emulation {

namespace {

template <typename T>
std::unique_ptr<Device> MakeOnBus(const Wiring &Wires) {
  return std::make_unique<T>(Wires.Lines);
}

template <typename T>
std::unique_ptr<Device> MakeWired(const Wiring &Wires) {
  return std::make_unique<T>(Wires);
}

/// The processor model, unless the board leaves CPUID and the MSRs to something else ("cpu.model = no").
std::unique_ptr<Device> MakeProcessor(const Wiring &Wires) {
  if (!Wires.Settings.Flag("cpu.model", true)) {
    return nullptr;
  }
  return std::make_unique<Silicon::Processor>(Wires);
}

/// Safer-mode extensions, on boards whose processor has them ("cpu.smx = yes").
std::unique_ptr<Device> MakeSaferMode(const Wiring &Wires) {
  if (!Wires.Settings.Flag("cpu.smx", false)) {
    return nullptr;
  }
  return std::make_unique<Silicon::SaferMode>(Wires);
}

/// The graphics ports, on boards whose processor has them ("peg.ports = yes").
std::unique_ptr<Device> MakeGraphicsPorts(const Wiring &Wires) {
  if (!Wires.Settings.Flag("peg.ports", false)) {
    return nullptr;
  }
  return std::make_unique<Silicon::GraphicsPorts>(Wires);
}

constexpr DeviceKind Kinds[] = {
    {"post-code ports", MakeOnBus<PostCodePorts>},
    {"configuration ports", MakeOnBus<PciConfigPorts>},
    {"debug console", MakeOnBus<DebugPort>},
    {"real-time clock", MakeWired<RealTimeClock>},
    {"HPET", MakeWired<Hpet>},
    {"PCH fabric", MakeWired<Silicon::PchChipset>},
    {"PCH power controller", MakeWired<Silicon::PowerManagement>},
    {"SMBus controller", MakeWired<Silicon::SmbusController>},
    {"SPI controller", MakeWired<Silicon::SpiController>},
    {"management engine", MakeWired<Silicon::ManagementEngine>},
    {"host bridge", MakeWired<Silicon::HostBridge>}, // before the processor, whose pcode mailbox is in MCHBAR
    {"processor", MakeProcessor},
    {"memory controller", MakeWired<Silicon::MemoryController>}, // after the host bridge, whose MCHBAR it follows
    {"safer mode", MakeSaferMode},
    {"DMI link", MakeWired<Silicon::DmiLink>}, // after the host bridge and the PCH, whose registers it shares
    {"PCI tree", MakeWired<Silicon::PciTree>}, // before the graphics ports, which attach to it
    {"graphics ports", MakeGraphicsPorts},
};

} // namespace

std::span<const DeviceKind> DeviceKinds() {
  return Kinds;
}

} // namespace Emulation
