// The processor's registers that the pre-memory code reaches: model-specific registers, CPUID leaves and the
// three mailboxes, with their fields.
#pragma once

#include <SiliconAccess.h>

namespace Cpu {

using Qz::Field;

namespace Msr {
constexpr UINT32 FeatureControl = 0x3A;
constexpr Field  FeatureControlLock{0}, FeatureControlVmxOutsideSmx{2};

constexpr UINT32 MtrrCapabilities = 0xFE;
constexpr Field  MtrrCapPrmrr{12};

constexpr UINT32 OcMailbox = 0x150;
constexpr Field  OcData{31, 0}, OcCommand{39, 32}, OcParameter{47, 40}, OcBusy{63};

constexpr UINT32 FlexRatio = 0x194;
constexpr Field  FlexRatioValue{15, 8}, FlexRatioEnable{16};

constexpr UINT32 PrmrrBase = 0x2F4;
constexpr UINT32 PrmrrMask = 0x2F5;
constexpr Field  PrmrrMaskLock{10}, PrmrrMaskValid{11};

constexpr UINT32 MailboxCommand = 0x607;
constexpr UINT32 MailboxData    = 0x608;

constexpr UINT32 RingRatioLimit = 0x620;
constexpr Field  RingMinRatio{6, 0}, RingMaxRatio{14, 8};
} // namespace Msr

namespace Cpuid {
constexpr UINT32 VersionInfo = 1;
constexpr Field  FamilyModelBits{27, 0}, SteppingBits{3, 0}, ApicIdBits{31, 24}, VmxSupported{5}, SseSupported{26};
constexpr UINT32 FamilyModelMask = 0x0FFF0FF0;

constexpr UINT32 Topology = 0xB;
constexpr Field  LogicalPerLevel{15, 0};

constexpr UINT32 ExtendedMax  = 0x80000000;
constexpr UINT32 AddressSizes = 0x80000008;
constexpr Field  PhysicalAddress{7, 0};
} // namespace Cpuid

namespace Cr {
constexpr Field Cr0MonitorCoprocessor{1};
constexpr Field Cr4OsFxsr{9}, Cr4OsXmmExceptions{10};
} // namespace Cr

/// The pcode mailbox in the host bridge's MCHBAR.
namespace Pcode {
constexpr Silicon::PciFunction HostBridge{0, 0};
constexpr UINT32               HostBridgeDeviceId = 0x02;
constexpr UINT32               MchBarRegister     = 0x48;
constexpr Field                MchBarEnable{0};
constexpr UINT32               Data    = 0x5DA0;
constexpr UINT32               Command = 0x5DA4;
} // namespace Pcode

/// The busy bit and completion code of the pcode and MSR-pair mailboxes' command registers.
constexpr Field  MailboxBusy{31}, MailboxCompletion{7, 0};
constexpr UINT32 MailboxRunCommand = 0x80000000;

} // namespace Cpu
