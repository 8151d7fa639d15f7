// The boot processor: CPUID, its model-specific registers and its mailboxes.
#include "Emulation/Board/Silicon/Processor.h"

#include "Emulation/Board/Silicon/HostBridge.h"

namespace Emulation::Silicon {

namespace {

// Answers CPUID and models the processor's MSRs and its three command mailboxes. The constructor
// reads the settings, fills mMsrs and claims one bus block per entry; those blocks forward to
// ReadMsr and WriteMsr, while PcodeWindow serves the memory-mapped mailbox. A command written with
// its run bit set goes to Run, which logs it, executes it at once and arms a busy count. Reads of
// the command register then count down through Busy before the completion shows. Reset decides by
// its kind which settings survive.
constexpr U32 MsrFeatureControl = 0x3A, MsrPlatformInfo = 0xCE, MsrMtrrCap = 0xFE, MsrOcMailbox = 0x150,
              MsrFlexRatio = 0x194, MsrPrmrrBase = 0x2F4, MsrPrmrrMask = 0x2F5, MsrPairCommand = 0x607,
              MsrPairData = 0x608, MsrRingLimits = 0x620;
// Bit 10 of the mask MSR. Once it is stored there, WriteMsr refuses further writes to both the
// base and the mask.
constexpr unsigned PrmrrLockBit = 10;

constexpr U32      PcodeData = 0x5DA0, PcodeCommand = 0x5DA4;
constexpr unsigned RunBit    = 31;
// How many reads of the command still show the run bit after a command ran: with 2, the third read
// is the first to show it clear.
constexpr unsigned BusyReads = 2;

// Completion codes.
constexpr U8 Done = 0, UnknownCommand = 1;

// Overclocking commands (bits 7:0 of the command dword; the domain in bits 15:8).
constexpr U32 OcCapabilities = 0x01, OcReadItem = 0x10, OcWriteItem = 0x11, OcMisc = 0x15, OcReadRing = 0x18,
              OcWriteRing = 0x19, OcReadFields = 0x1A, OcWriteFields = 0x1B;

} // namespace

class Processor::MsrRegister final : public RegisterBlock {
public:
  MsrRegister(Processor &Owner, U32 Index) : mOwner(Owner), mIndex(Index) {}
  U64  Read(U32, unsigned) override { return mOwner.ReadMsr(mIndex); }
  void Write(U32, unsigned, U64 Value) override { mOwner.WriteMsr(mIndex, Value); }

private:
  Processor &mOwner;
  U32        mIndex;
};

class Processor::PcodeWindow final : public RegisterBlock {
public:
  explicit PcodeWindow(Processor &Owner) : mOwner(Owner) {}
  U64 Read(U32 Offset, unsigned Size) override {
    // The stored command holds no run bit; it is added here while Busy says so. This read
    // therefore counts the busy state down, whereas reading the data does not.
    if (Offset == PcodeCommand - PcodeData && Size == 4) {
      return mOwner.mPcodeCommand | (mOwner.Busy(Pcode) ? 1U << RunBit : 0);
    }
    if (Offset == 0 && Size == 4) {
      return mOwner.mPcodeData;
    }
    throw BoardFault(Format("pcode mailbox: %u-byte read at +0x%X", Size, Offset));
  }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    if (Size != 4) {
      throw BoardFault(Format("pcode mailbox: %u-byte write at +0x%X", Size, Offset));
    }
    if (Offset == 0) {
      mOwner.mPcodeData = static_cast<U32>(Value);
      return;
    }
    const U32 Command = static_cast<U32>(Value);
    if (!IsSet(Command, RunBit)) {
      mOwner.mPcodeCommand = Command;
      return;
    }
    // Run takes the data by reference, so one register carries both the input and the answer. The
    // data has to be written before the command that uses it.
    U32      Data        = mOwner.mPcodeData;
    const U8 Code        = mOwner.Run(Pcode, Command & ~(1U << RunBit), Data);
    mOwner.mPcodeData    = Data;
    // For example 0x8000022C runs code 0x2C with parameter 2 and leaves 0x00000200 on success: the
    // run bit is gone and the low byte holds completion code 0.
    mOwner.mPcodeCommand = (Command & ~(1U << RunBit) & ~0xFFU) | Code;
  }

private:
  Processor &mOwner;
};

Processor::Processor(const Wiring &Wires) : mBus(Wires.Lines) {
  const auto &Settings = Wires.Settings;
  mSignature           = static_cast<U32>(Settings.Number("cpu.signature", 0x806E9, 0x0FFFFFFF));
  mThreadsPerCore      = static_cast<U32>(Settings.Number("cpu.threads-per-core", 2, 0xFFFF));
  mApicId              = static_cast<U32>(Settings.Number("cpu.apic-id", 0, 0xFF));
  mAddressBits         = static_cast<U32>(Settings.Number("cpu.address-bits", 39, 52));
  mHighestExtended     = static_cast<U32>(Settings.Number("cpu.highest-extended-leaf", 0x80000008, 0x800000FF));
  mFeaturesEcx = (Settings.Flag("cpu.vmx", true) ? 1U << 5 : 0) | (Settings.Flag("cpu.smx", false) ? 1U << 6 : 0);
  mFeaturesEdx = Settings.Flag("cpu.sse", true) ? 1U << 26 : 0;
  mFeatureControlAtReset = Settings.Number("cpu.feature-control", 0);
  mPcodeCompletion       = static_cast<U8>(Settings.Number("cpu.pcode-completion", 0, 0xFF));
  mOcCompletion          = static_cast<U8>(Settings.Number("cpu.oc-completion", 0, 0xFF));
  auto Types             = [](const std::vector<U64> &List, std::array<bool, 4> &Marks) {
    for (U64 Type : List) {
      // Type becomes an index into a four-entry array, so it must be checked first. Entry 0 stays
      // unused because the types start at 1.
      if (Type < Pcode || Type > MsrPair) {
        throw BoardFault(
                        Format("mailbox type %llu: the processor has types 1 to 3", static_cast<unsigned long long>(Type)));
      }
      Marks[Type] = true;
    }
  };
  Types(Settings.Numbers("cpu.mailbox-hang"), mHung);
  Types(Settings.Numbers("cpu.mailbox-stuck"), mStuck);
  for (unsigned Domain = 0; Domain < mOcItemsAtPowerOn.size(); Domain++) {
    mOcItemsAtPowerOn[Domain] = static_cast<U32>(Settings.Number(Format("cpu.oc-item.%u", Domain), 0, 0xFFFFFFFF));
  }
  mOcSettings[OcCapabilities] = static_cast<U32>(Settings.Number("cpu.oc-capabilities", 0x753, 0x7FF));

  mMsrs[MsrPlatformInfo] = Settings.Number("cpu.platform-info", 0x1800);
  // The two values differ in bit 12, which reports PRMRR support. The low byte, 0x0A, announces 10
  // variable MTRR pairs and has to agree with VariableMtrrs / 2 in SaferMode.cpp.
  mMsrs[MsrMtrrCap]      = Settings.Flag("cpu.prmrr", true) ? 0x1D0A : 0x0D0A;
  mMsrs[MsrFlexRatio]    = Settings.Number("cpu.flex-ratio", 0);
  mMsrs[MsrRingLimits]   = Settings.Number("cpu.ring-limits", 0x2208);
  mMsrs[MsrPrmrrBase] = mMsrs[MsrPrmrrMask] = mMsrs[MsrOcMailbox] = 0;
  mMsrs[MsrFeatureControl]                                        = mFeatureControlAtReset;
  // These entries make the loop below claim the two indices; the live values are in mPairCommand
  // and mPairData.
  mMsrs[MsrPairCommand] = mMsrs[MsrPairData] = 0;
  // An MSR is modelled by having an entry in mMsrs at this point. The default case of ReadMsr
  // relies on it, since at() throws for an index without one.
  for (const auto &[Index, Value] : mMsrs) {
    mMsrBlocks.push_back(std::make_unique<MsrRegister>(*this, Index));
    mBus.ClaimMsr(Format("processor MSR 0x%X", Index), Index, 1, *mMsrBlocks.back());
  }
  mBus.ClaimCpuid(*this);

  // The pcode mailbox is part of MCHBAR: it moves with the host bridge's MCHBAR when the board has the host
  // bridge, and stays at the reset value otherwise.
  mPcodeWindow     = std::make_unique<PcodeWindow>(*this);
  const ClaimId Id = mBus.ClaimMmio("pcode mailbox", HostBridge::MchBarAtPowerOn + PcodeData, 8, *mPcodeWindow);
  if (HostBridge *Bridge = Wires.Parts.Find<HostBridge>()) {
    Bridge->FollowMchBar(Id, PcodeData);
  }
}

// Defined here because the unique_ptr members need MsrRegister and PcodeWindow as complete types,
// which the header merely declares.
Processor::~Processor() = default;

void Processor::Reset(ResetKind Kind) {
  mCommands.clear();
  // Ends a pending countdown, so a hung mailbox reads idle again until its next command. A stuck
  // one stays busy, as Busy looks at mStuck first.
  mBusyReads = {};
  if (Kind != ResetKind::Warm && Kind != ResetKind::Resume) {
    mMsrs[MsrFeatureControl] = mFeatureControlAtReset;
    // This clears the lock bit along with the mask, so the PRMRR can be programmed again after
    // such a reset.
    mMsrs[MsrPrmrrMask]      = 0;
  }
  if (Kind == ResetKind::PowerOn) {
    // mOcItems is zero until this copy, so the configured items take effect with a power-on reset.
    mOcItems = mOcItemsAtPowerOn;
    mPcodeSettings.clear();
    // The capabilities share the map with the ring and field settings but come from the
    // configuration, so they are carried over the clear.
    const U32 Capabilities = mOcSettings[OcCapabilities];
    mOcSettings.clear();
    mOcSettings[OcCapabilities] = Capabilities;
  }
}

void Processor::Describe(Report &Out) const {
  for (const auto &Each : mCommands) {
    Out.Add("mailbox", Format("type %u command 0x%08X data 0x%08X", Each.Type, Each.Command, Each.Data));
  }
}

CpuidResult Processor::Cpuid(U32 Leaf, U32) {
  switch (Leaf) {
    case 0:
      return {0x16, 0, 0, 0};
    case 1:
      // EBX carries the APIC ID in bits 31:24 and the logical processor count, 2 * 4 = 8, in bits
      // 23:16.
      return {mSignature, mApicId << 24 | 2U * 4 << 16, mFeaturesEcx, mFeaturesEdx};
    case 0xB:
      return {1, mThreadsPerCore, 0x100, mApicId};
    case 0x80000000:
      return {mHighestExtended, 0, 0, 0};
    case 0x80000008:
      if (Leaf > mHighestExtended) {
        throw BoardFault("CPUID leaf 0x80000008 read on a processor without it");
      }
      // Physical address bits go in 7:0 and linear ones in 15:8, so 39 and 48 give 0x3027.
      return {mAddressBits | 48U << 8, 0, 0, 0};
    default:
      return {};
  }
}

U64 Processor::Msr(U32 Index) const {
  auto Found = mMsrs.find(Index);
  return Found == mMsrs.end() ? 0 : Found->second;
}

bool Processor::Busy(Mailbox Type) {
  if (mStuck[Type]) {
    return true;
  }
  if (mBusyReads[Type] == 0) {
    return false;
  }
  // A hung mailbox keeps its count, so it stays busy from its first command until a reset.
  if (!mHung[Type]) {
    mBusyReads[Type]--;
  }
  return true;
}

U64 Processor::ReadMsr(U32 Index) {
  switch (Index) {
    case MsrOcMailbox:
      return mMsrs[Index] | (Busy(Overclocking) ? 1ULL << 63 : 0);
    case MsrPairCommand:
      return mPairCommand | (Busy(MsrPair) ? 1U << RunBit : 0);
    case MsrPairData:
      return mPairData;
    default:
      return mMsrs.at(Index);
  }
}

void Processor::WriteMsr(U32 Index, U64 Value) {
  switch (Index) {
    case MsrOcMailbox: {
      if (!IsSet(Value, 63)) {
        mMsrs[Index] = Value;
        return;
      }
      const U32 Command = static_cast<U32>(Value >> 32) & ~(1U << RunBit);
      U32       Data    = static_cast<U32>(Value);
      const U8  Code    = Run(Overclocking, Command, Data);
      // Writing 0x80000110 in the high dword reads the item of domain 1. The MSR then holds
      // 0x00000100 above and the item below; bit 63 is not stored but added by ReadMsr.
      mMsrs[Index]      = U64{(Command & ~0xFFU) | Code} << 32 | Data;
      return;
    }
    case MsrPairCommand: {
      const U32 Command = static_cast<U32>(Value);
      if (!IsSet(Command, RunBit)) {
        mPairCommand = Command;
        return;
      }
      U32      Data = mPairData;
      const U8 Code = Run(MsrPair, Command & ~(1U << RunBit), Data);
      mPairData     = Data;
      mPairCommand  = (Command & ~(1U << RunBit) & ~0xFFU) | Code;
      return;
    }
    case MsrPairData:
      mPairData = static_cast<U32>(Value);
      return;
    case MsrPlatformInfo:
    case MsrMtrrCap:
      throw BoardFault(
          Format("write of 0x%llX to the read-only MSR 0x%X", static_cast<unsigned long long>(Value), Index));
    case MsrPrmrrBase:
    case MsrPrmrrMask:
      // The check looks at the mask already stored, so the write that sets the lock bit still
      // succeeds. The base must be written before it.
      if (IsSet(mMsrs[MsrPrmrrMask], PrmrrLockBit)) {
        throw BoardFault(Format("write to MSR 0x%X after the PRMRR was locked", Index));
      }
      mMsrs[Index] = Value;
      return;
    default:
      mMsrs[Index] = Value;
      return;
  }
}

U8 Processor::Run(Mailbox Type, U32 Command, U32 &Data) {
  // Logged before execution, so the list keeps the input data and also shows commands that are
  // then refused.
  mCommands.push_back({Type, Command, Data});
  mBusyReads[Type]    = BusyReads;
  const U32 Code      = Command & 0xFF;
  const U32 Parameter = (Command >> 8) & 0xFF;
  switch (Type) {
    case Pcode: {
      if (mPcodeCompletion != Done) {
        return mPcodeCompletion;
      }
      // Reads and writes come in pairs whose codes differ in bit 0 (0x2C/0x2D, 0x29/0x2A for the memory
      // settings) or the other way (0x0B/0x0A).
      if (Code == 0x2C || Code == 0x0B || Code == 0x29) {
        // The key joins the read code and the parameter, for example 0x2C02. A setting not written
        // before is created as 0 and read as such.
        Data = mPcodeSettings[Code << 8 | Parameter];
        return Done;
      }
      if (Code == 0x2D || Code == 0x2A) {
        // Filed under the code of the matching read: 0x2D with parameter 2 stores to 0x2C02, where
        // a later 0x2C finds it.
        mPcodeSettings[(Code == 0x2D ? 0x2C : 0x29) << 8 | Parameter] = Data;
        return Done;
      }
      if (Code == 0x0A) {
        mPcodeSettings[0x0B << 8 | Parameter] = Data;
        return Done;
      }
      return UnknownCommand;
    }
    case Overclocking: {
      if (mOcCompletion != Done) {
        return mOcCompletion;
      }
      switch (Code) {
        case OcCapabilities:
          Data = mOcSettings[OcCapabilities];
          return Done;
        case OcReadItem:
          // There are five domains, 0 to 4; at() throws for a higher one.
          Data = mOcItems.at(Parameter);
          return Done;
        case OcWriteItem:
          mOcItems.at(Parameter) = Data;
          return Done;
        case OcReadRing:
        case OcReadFields:
          Data = mOcSettings[Code];
          return Done;
        case OcWriteRing:
        case OcWriteFields:
          // Each write code is one above its read code, so 0x19 stores under 0x18 and 0x1B under
          // 0x1A.
          mOcSettings[Code - 1] = Data;
          return Done;
        case OcMisc:
          mOcSettings[Code] = Data;
          return Done;
        default:
          return UnknownCommand;
      }
    }
    default:
      return Code == 0x36 || Code == 0x24 ? Done : UnknownCommand;
  }
}

} // namespace Emulation::Silicon
