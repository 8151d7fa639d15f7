// The management engine's host interface, the HPET counter and the TXT public registers.
#include "Emulation/Board/Silicon/ManagementEngine.h"

#include <algorithm>

#include "Emulation/Board/Timers.h"

namespace Emulation::Silicon {

namespace {

// Plays the engine's side of a message interface that the host drives through two ring buffers,
// and adds two fixed windows for the TXT and TPM registers. The host opens the interface by
// programming a BAR, pushes dwords into the host ring and announces them with the interrupt bit of
// its control register. That write does all the work: fragments are joined into a message, the
// reply is built and cut into fragments, and the first one moves to the engine ring, where the
// host reads it. Nothing runs in the background, so later fragments wait in mPending for further
// interrupt writes.
constexpr PciFunction Heci1{0, 22, 0};
constexpr U32         BarRegister     = 0x10;
constexpr U32         BarHigh         = 0x14;
constexpr U32         CommandRegister = 0x04;
constexpr U32         Status1Register = 0x40;
constexpr U32         MemoryRequest   = 0x44; ///< bit 16: the engine's memory size (bits 6:0, in MB) is valid
constexpr U32         Status2Register = 0x48;
constexpr U32         Status3Register = 0x64;
constexpr U32         BarTypeBits     = 0x4; ///< A 64-bit memory BAR.

// Host interface registers and bits.
constexpr U32 HostWindow = 0x00, HostCsr = 0x04, EngineWindow = 0x08, EngineCsr = 0x0C, LowPower = 0x800;
// HostStatusWritten tests these bits by number. Bit 2 is a command only: HostStatus never reports
// it back.
constexpr U32 CsrIe = 1U << 0, CsrIs = 1U << 1, CsrIg = 1U << 2, CsrReady = 1U << 3, CsrReset = 1U << 4;

constexpr U64 TxtBase = 0xFED30000;

} // namespace

class ManagementEngine::Config final : public RegisterBlock {
public:
  explicit Config(ManagementEngine &Owner) : mOwner(Owner) {}
  U64 Read(U32 Offset, unsigned Size) override {
    // True for a read of any size that touches the dword at 0x44: eight bytes from 0x40 count, one
    // byte at 0x43 does not. The size has to be published before the store is read.
    if (Offset < MemoryRequest + 4 && Offset + Size > MemoryRequest) {
      mOwner.PublishMemorySize();
    }
    return mOwner.mConfig.Get(Offset, Size);
  }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    // The first range covers 0x40 to 0x4B, so the memory-size dword at 0x44 is read-only for the
    // host too.
    if (Offset < 0x04 || (Offset >= Status1Register && Offset < Status1Register + 0x0C) ||
        (Offset >= Status3Register && Offset < Status3Register + 4)) {
      return; // Identity and firmware status are the engine's.
    }
    mOwner.mConfig.Set(Offset, Size, Value);
    // BAR0 decodes 4 KB; its type bits are fixed.
    mOwner.mConfig.Set32(BarRegister, (mOwner.mConfig.Get32(BarRegister) & ~0xFFFU) | BarTypeBits);
    // Writing 0xFFFFFFFF leaves 0xFFFFF004 in the register, which a sizing probe reads as 4 KB.
    // The window opens only with memory decode on, a nonzero base and an upper half of 0, so
    // command and BAR may be written in either order.
    const U32 Bar = mOwner.mConfig.Get32(BarRegister) & ~0xFFFU;
    mOwner.mBus.Move(mOwner.mClaim, Bar);
    mOwner.mBus.Enable(mOwner.mClaim, IsSet(mOwner.mConfig.Get16(CommandRegister), 1) && Bar != 0 &&
                                          mOwner.mConfig.Get32(BarHigh) == 0);
  }

private:
  ManagementEngine &mOwner;
};

class ManagementEngine::Mmio final : public RegisterBlock {
public:
  explicit Mmio(ManagementEngine &Owner) : mOwner(Owner) {}
  U64 Read(U32 Offset, unsigned Size) override {
    switch (Offset) {
      case HostCsr:
        return mOwner.HostStatus();
      case EngineCsr:
        return mOwner.EngineStatus();
      case EngineWindow: {
        // Reading this register consumes a dword and advances the read pointer, so a second read
        // gives the next one. An empty ring returns all ones and leaves the pointer alone.
        if (mOwner.mEngineRing.empty()) {
          return 0xFFFFFFFF;
        }
        const U32 Value = mOwner.mEngineRing.front();
        mOwner.mEngineRing.pop_front();
        mOwner.mEngineRead++;
        return Value;
      }
      default:
        // A read of the host window at offset 0 also ends here, as that register only takes data.
        return mOwner.mLowPower.Get(Offset & 0xFFF, Size);
    }
  }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    switch (Offset) {
      case HostWindow:
        // The log takes each dword, also those that a full ring drops. The write pointer moves
        // only for accepted ones, so the host can see from it what went in.
        mOwner.mReceived.push_back(static_cast<U32>(Value));
        if (mOwner.mHostRing.size() < Depth) {
          mOwner.mHostRing.push_back(static_cast<U32>(Value));
          mOwner.mHostWrite++;
        }
        break;
      case HostCsr:
        mOwner.HostStatusWritten(static_cast<U32>(Value));
        break;
      default:
        if (Offset == LowPower) {
          // Bit 0 is cleared as the value is stored, so a host that polls for it to drop is
          // released at its first read.
          mOwner.mLowPower.Set32(LowPower, Value & ~1ULL); // Never busy.
        } else {
          mOwner.mLowPower.Set(Offset & 0xFFF, Size, Value);
        }
        break;
    }
  }

private:
  ManagementEngine &mOwner;
};

/// The firmware TPM's locality 0 as the engine provides it: a locality request is granted at once, and the
/// command-buffer clear and go bits finish at once.
class ManagementEngine::Tpm final : public RegisterBlock {
public:
  explicit Tpm(RegisterStore &Store) : mStore(Store) {}
  U64  Read(U32 Offset, unsigned Size) override { return mStore.Get(Offset, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    // The request changes the access byte at offset 0 and is not stored itself.
    if (Offset == 0x08 && IsSet(Value, 0)) {
      mStore.Set8(0x00, 0x82); // Valid, locality granted.
      return;
    }
    mStore.Set(Offset, Size, Value);
    // The value is stored first and bit 0 dropped afterwards: the other bits stay readable, and a
    // poll for completion ends at once.
    if (Offset == 0x40 || Offset == 0x4C) {
      mStore.Set32(Offset, mStore.Get32(Offset) & ~1U);
    }
  }

private:
  RegisterStore &mStore;
};

ManagementEngine::ManagementEngine(const Wiring &Wires) : mBus(Wires.Lines), mTime(Wires.Time) {
  const Description &Settings = Wires.Settings;
  mStatus1                    = static_cast<U32>(Settings.Number("me.status1", 0x00000205, 0xFFFFFFFF));
  mStatus2                    = static_cast<U32>(Settings.Number("me.status2", 0x00000100, 0xFFFFFFFF));
  mStatus3                    = static_cast<U32>(Settings.Number("me.status3", 0x00080000, 0xFFFFFFFF));
  mSilent                     = Settings.Flag("me.silent");
  mResult                     = static_cast<U8>(Settings.Number("me.result", 0, 0xFF));
  mAction                     = static_cast<U8>(Settings.Number("me.action", 0, 0xFF));
  mChipsetInitVersion         = static_cast<U16>(Settings.Number("me.chipset-init-version", 0x1AEC, 0xFFFF));
  mResetRequest               = Settings.Flag("me.reset-request");
  mOversized                  = static_cast<unsigned>(Settings.Number("me.oversized-replies", 0, 100));
  mMemoryMb                   = static_cast<U8>(Settings.Number("me.memory-mb", 32, 127));
  mMemoryDelay                = Settings.Number("me.memory-ready-ms", 0, 1000000) * Millisecond;
  for (U64 Size : Settings.Numbers("me.reply-fragments")) {
    // A fragment's header takes one ring slot, which leaves Depth - 1 dwords of payload: 31
    // dwords, or 124 bytes. A size of 0 would keep the loop in Answer from ever advancing.
    if (Size == 0 || Size > 4 * (Depth - 1)) {
      Settings.Reject("me.reply-fragments", "a fragment holds 1 to 124 bytes");
    }
    mFragmentSizes.push_back(static_cast<unsigned>(Size));
  }
  // The TXT registers are filled only here; Reset does not touch mTxt.
  mTxt.Set32(0x800, static_cast<U32>(Settings.Number("txt.ptt-status", 0, 0xFFFFFFFF)));
  mTxt.Set8(0x08, static_cast<U8>(Settings.Number("txt.error-status", 0, 0xFF)));
  mTxt.Set32(0x30, static_cast<U32>(Settings.Number("txt.error-code", 0, 0xFFFFFFFF)));
  mTxt.Set32(0x200, Settings.Flag("txt.production-fuse", true) ? 0x80000000 : 0);
  mTpmAccess = static_cast<U8>(Settings.Number("txt.tpm-access", 0x81, 0xFF));

  mConfigBlock = std::make_unique<Config>(*this);
  mMmioBlock   = std::make_unique<Mmio>(*this);
  mBus.ClaimPciFunction("HECI1", Heci1, *mConfigBlock);
  // This base is not decoded: the window stays disabled until Config::Write has moved it to the
  // BAR's address.
  mClaim = mBus.ClaimMmio("HECI1", 0xFED1A000, 0x1000, *mMmioBlock);
  mBus.Enable(mClaim, false);
  mBus.ClaimMmio("TXT public space", TxtBase, 0x1000, mTxt);
  mTpmBlock = std::make_unique<Tpm>(mTpm);
  mBus.ClaimMmio("firmware TPM", 0xFED40000, 0x1000, *mTpmBlock);
}

ManagementEngine::~ManagementEngine() = default;

void ManagementEngine::Reset(ResetKind) {
  mConfig.Clear();
  mConfig.Set16(0, 0x8086);
  mConfig.Set16(2, 0x9D3A);
  mConfig.Set32(BarRegister, BarTypeBits);
  mConfig.Set32(Status1Register, mStatus1);
  mConfig.Set32(Status2Register, mStatus2);
  mConfig.Set32(Status3Register, mStatus3);
  // The delay counts from each reset. It must be set before PublishMemorySize runs, which with a
  // delay of 0 makes the size valid right away.
  mMemoryReadyAt = mTime.Now() + mMemoryDelay;
  PublishMemorySize();
  mBus.Enable(mClaim, false);
  mHostRing.clear();
  mEngineRing.clear();
  mPending.clear();
  mPartial.clear();
  mReceived.clear();
  mHostRead = mHostWrite = mEngineRead = mEngineWrite = 0;
  mHostReady = mHostReset = mInterruptStatus = mInterruptEnable = false;
  mEngineReady                                                  = true;
  mResets                                                       = 0;
  // Each reset arms the full number of oversized replies again; a reset of the interface alone,
  // through the host's control register, does not.
  mOversizedLeft                                                = mOversized;
  mLowPower.Clear();
  mTpm.Clear();
  mTpm.Set8(0x00, mTpmAccess); // valid, no locality; bit 0 clear once a measured launch was established
}

// No timer is needed, because Reset and each read of the register call this. Until the time has
// come the register reads 0; with 32 MB it then reads 0x00010020.
void ManagementEngine::PublishMemorySize() {
  if (mTime.Now() >= mMemoryReadyAt) {
    mConfig.Set32(MemoryRequest, Bit(16) | mMemoryMb);
  }
}

// Read pointer in bits 15:8, write pointer in 23:16, depth in 31:24. A ready host that has written
// three dwords which nobody took yet reads 0x20030008. The difference between the pointers is the
// number of dwords waiting.
U32 ManagementEngine::HostStatus() const {
  return (mInterruptEnable ? CsrIe : 0) | (mInterruptStatus ? CsrIs : 0) | (mHostReady ? CsrReady : 0) |
         (mHostReset ? CsrReset : 0) | U32{mHostRead} << 8 | U32{mHostWrite} << 16 | Depth << 24;
}

U32 ManagementEngine::EngineStatus() const {
  return (mEngineReady ? CsrReady : 0) | U32{mEngineRead} << 8 | U32{mEngineWrite} << 16 | Depth << 24;
}

void ManagementEngine::HostStatusWritten(U32 Value) {
  // The enable bit is taken as written each time, while the status bit is cleared by writing 1. A
  // host that wants interrupts kept on must therefore repeat bit 0 in each write.
  mInterruptEnable = IsSet(Value, 0);
  if (IsSet(Value, 1)) {
    mInterruptStatus = false;
  }
  const bool Reset = IsSet(Value, 4);
  // Only the step from 0 to 1 restarts the interface; writing the reset bit again while it is set
  // changes nothing more. The status bit is set after the clearing above, so one write that does
  // both still leaves it set.
  if (Reset && !mHostReset) {
    // The interface starts again: both buffers empty, then the engine is ready and tells the host.
    mResets++;
    mHostRing.clear();
    mEngineRing.clear();
    mPending.clear();
    mPartial.clear();
    mHostRead = mHostWrite = mEngineRead = mEngineWrite = 0;
    mHostReady                                          = false;
    mEngineReady                                        = true;
    mInterruptStatus                                    = true;
  }
  mHostReset = Reset;
  // The host's ready bit is ignored while reset is asserted, so the host must release reset
  // before, or in the same write as, it reports itself ready.
  if (!Reset) {
    mHostReady = IsSet(Value, 3);
  }
  // Fragments are taken before Deliver, so a short request is answered within the same write. With
  // nothing new in the host ring the bit still serves to fetch the next reply fragment.
  if (IsSet(Value, 2) && !Reset) {
    TakeHostFragments();
    Deliver();
  }
}

void ManagementEngine::TakeHostFragments() {
  while (!mHostRing.empty()) {
    const U32      Header = mHostRing.front();
    const unsigned Length = Bits(Header, 24, 16);
    // Payload is rounded up to whole dwords: a length of 5 takes two, and the loop below drops the
    // three padding bytes.
    const unsigned Dwords = (Length + 3) / 4;
    // An incomplete fragment stays in the ring with its header, to be looked at again at the next
    // interrupt.
    if (mHostRing.size() < 1 + Dwords) {
      return;
    }
    mHostRing.pop_front();
    mHostRead++;
    for (unsigned Index = 0; Index < Dwords; Index++) {
      const U32 Word = mHostRing.front();
      mHostRing.pop_front();
      mHostRead++;
      for (unsigned Byte = 0; Byte < 4 && 4 * Index + Byte < Length; Byte++) {
        mPartial.push_back(static_cast<U8>(Word >> 8 * Byte));
      }
    }
    // Bit 31 marks the last fragment; without it mPartial keeps growing, across interrupts if need
    // be. The swap empties it for the next message, whether or not this one is answered. Only
    // messages with 7 in the header's low byte get a reply, and replies carry the same 7.
    if (IsSet(Header, 31)) {
      std::vector<U8> Message;
      Message.swap(mPartial);
      if (Bits(Header, 7, 0) == 7 && !mSilent) {
        Answer(Message);
      }
    }
  }
}

void ManagementEngine::Answer(const std::vector<U8> &Message) {
  U32 Request = 0;
  for (unsigned Byte = 0; Byte < 4 && Byte < Message.size(); Byte++) {
    Request |= U32{Message[Byte]} << 8 * Byte;
  }
  // The reply repeats the low 15 bits of the request, sets bit 15 and puts the result code in the
  // top byte: request 0x01F1 with result 0 gives 0x000081F1. A message shorter than four bytes is
  // read as if padded with zeros, and an unknown command gets this dword alone.
  const U32        Header = (Request & 0x7FFF) | 0x8000 | U32{mResult} << 24;
  std::vector<U32> Reply{Header};
  switch (Request & 0x7FFF) {
    case 0x01F0: // DRAM init done
      Reply.push_back(mAction);
      break;
    case 0x01F1: // reset query
      Reply.push_back(mResetRequest ? 1 : 0);
      break;
    case 0x01F2: // ChipsetInit version
      Reply.push_back(mChipsetInitVersion);
      break;
    default:
      break;
  }
  if (mOversizedLeft != 0) {
    mOversizedLeft--;
    // Fifty dwords are 200 bytes, more than one fragment can hold: without configured sizes they
    // go out as 124 and 76 bytes. The real reply stays at the front.
    Reply.resize(50, 0xA5A5A5A5);
  }
  std::vector<U8> Bytes;
  for (U32 Word : Reply) {
    for (unsigned Byte = 0; Byte < 4; Byte++) {
      Bytes.push_back(static_cast<U8>(Word >> 8 * Byte));
    }
  }
  // Fragments of the sizes the board asks for, else as large as the buffer allows.
  size_t   Sent = 0;
  unsigned Part = 0;
  while (Sent < Bytes.size()) {
    // The configured sizes are used from the first again for each reply, and need not be multiples
    // of four. For an 8-byte reply and a single size of 3, the fragments hold 3 and 5 bytes, with
    // headers 0x00030007 and 0x80050007, followed by one and two dwords.
    size_t Size = Part < mFragmentSizes.size() ? mFragmentSizes[Part] : 4 * (Depth - 1);
    Size        = std::min(Size, Bytes.size() - Sent);
    Part++;
    const bool       Last = Sent + Size == Bytes.size();
    std::vector<U32> Fragment{static_cast<U32>(7 | Size << 16 | (Last ? 1U << 31 : 0))};
    for (size_t Index = 0; Index < Size; Index += 4) {
      U32 Word = 0;
      for (size_t Byte = 0; Byte < 4 && Index + Byte < Size; Byte++) {
        Word |= U32{Bytes[Sent + Index + Byte]} << 8 * Byte;
      }
      Fragment.push_back(Word);
    }
    mPending.push_back(std::move(Fragment));
    Sent += Size;
  }
}

void ManagementEngine::Deliver() {
  // One fragment at a time: the host takes it and generates an interrupt for the next.
  if (mPending.empty() || !mEngineRing.empty()) {
    return;
  }
  for (U32 Word : mPending.front()) {
    mEngineRing.push_back(Word);
    mEngineWrite++;
  }
  mPending.pop_front();
}

void ManagementEngine::Describe(Report &Out) const {
  // The dword count includes fragment headers, and both numbers start again at each board reset.
  Out.Add("me", Format("%zu dwords received, %u interface resets", mReceived.size(), mResets));
}

} // namespace Emulation::Silicon
