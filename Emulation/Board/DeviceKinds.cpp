// The kinds of device a board can hold. A new device model adds its maker here.
#include "Emulation/Board/Board.h"
#include "Emulation/Board/DebugPort.h"
#include "Emulation/Board/PciPorts.h"
#include "Emulation/Board/PostCodes.h"

namespace Emulation {

namespace {

template <typename T>
std::unique_ptr<Device> MakeOnBus(const Wiring &Wires) {
  return std::make_unique<T>(Wires.Lines);
}

constexpr DeviceKind Kinds[] = {
    {"post-code ports", MakeOnBus<PostCodePorts>},
    {"configuration ports", MakeOnBus<PciConfigPorts>},
    {"debug console", MakeOnBus<DebugPort>},
};

} // namespace

std::span<const DeviceKind> DeviceKinds() {
  return Kinds;
}

} // namespace Emulation
