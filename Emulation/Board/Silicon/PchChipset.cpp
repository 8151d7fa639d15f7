// The PCH's fabric: LPC, P2SB and its sideband engine, private register ports, root-port controllers, SATA probe,
// RTC upper bank.
#include "Emulation/Board/Silicon/PchChipset.h"

namespace Emulation::Silicon {

namespace {

constexpr PciFunction LpcFunction{0, 31, 0};
constexpr PciFunction P2sbFunction{0, 31, 1};
constexpr PciFunction SataFunction{0, 23, 0};
constexpr U16         VendorIntel = 0x8086;

// Sideband message registers of P2SB.
constexpr U32 SbAddress    = 0xD0;
constexpr U32 SbData       = 0xD4;
constexpr U32 SbStatus     = 0xD8;
constexpr U32 SbRouting    = 0xDA;
constexpr U32 SbExtAddress = 0xDC;
// The hide register is a single byte, the second one of the doubleword at 0xE0.
constexpr U32 P2sbHide     = 0xE1;
constexpr U32 HpetConfig   = 0x60;
/// Reads of the status register that a message takes.
constexpr unsigned SidebandReads = 3;

// The opcode travels in the high byte of the status register. Configuration messages and private
// register messages are looked up in different tables.
enum : U8 {
  OpConfigRead   = 4,
  OpConfigWrite  = 5,
  OpPrivateRead  = 6,
  OpPrivateWrite = 7,
};

/// The private ports that hold registers on this board.
constexpr U8 StoredPorts[]             = {0xBA, 0xBB, 0xBC, 0xC4, 0xC7, 0xCF, 0xEF, 0xB8, 0xEA, 0xE9, 0xA9, 0xA8,
                                          0xB0, 0xAC, 0xAD, 0xAE, 0xAF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xC9};
// The position in this list is the controller's index. Each port must also appear in StoredPorts,
// because Reset writes a preset to it through Port, which throws for an unknown port.
constexpr U8 RootPortControllerPorts[] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xC9};

// Private registers with a preset.
constexpr U8  FiaPort           = 0xCF;
constexpr U32 FiaLaneOwner      = 0x250;
constexpr U8  DmiPort           = 0xEF;
constexpr U32 DmiDecodeLock     = 0x2234;
constexpr U32 RootPortFunctions = 0x3210; ///< Port k of a controller is function k.

/// A configuration space that is plain storage behind a fixed identity.
class ConfigSpace : public RegisterBlock {
public:
  ConfigSpace(U16 Device, U8 Revision) : mDevice(Device), mRevision(Revision) { Clear(); }

  // Has to write the identity back itself, since Write refuses those bytes.
  void Clear() {
    mStore.Clear();
    mStore.Set16(0, VendorIntel);
    mStore.Set16(2, mDevice);
    mStore.Set8(8, mRevision);
  }
  U64  Read(U32 Offset, unsigned Size) override { return mStore.Get(Offset, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    // The identity is read-only.
    for (unsigned Byte = 0; Byte < Size; Byte++) {
      // The test is made per byte, so a write across the border keeps its upper part: four bytes
      // at 0x0A store just the two that land on 0x0C and 0x0D.
      if (Offset + Byte >= 0x0C) {
        mStore.Set8(Offset + Byte, Value >> 8 * Byte);
      }
    }
  }
  RegisterStore &Store() { return mStore; }

private:
  RegisterStore mStore{0x1000};
  U16           mDevice;
  U8            mRevision;
};

} // namespace

class PchChipset::Lpc final : public ConfigSpace {
public:
  using ConfigSpace::ConfigSpace;
};

// A message starts when bit 0 of the status register is written and runs during a later status
// read, so firmware that polls sees a busy phase first. While hidden, the function reads as all
// ones, and no message makes progress.
class PchChipset::P2sb final : public RegisterBlock {
public:
  explicit P2sb(PchChipset &Owner) : mOwner(Owner) { Clear(); }

  void Clear() {
    mConfig.Clear();
    mHidden  = false;
    mPending = 0;
    mConfig.Store().Set8(HpetConfig, 0x80);
  }

  U64 Read(U32 Offset, unsigned Size) override {
    if (mHidden) {
      return AllOnes(Size);
    }
    // From 3, the first two status reads still return busy. The third brings the count to 0 and
    // runs the message before the register is read, so that same read returns the result.
    if (Touches(Offset, Size, SbStatus) && mPending != 0 && --mPending == 0) {
      mOwner.RunSideband(mConfig.Store());
    }
    return mConfig.Read(Offset, Size);
  }

  void Write(U32 Offset, unsigned Size, U64 Value) override {
    if (Touches(Offset, Size, P2sbHide)) {
      // Shifts byte 1 of the doubleword down, so writing 0x100 at 0xE0 and 0x01 at 0xE1 both hide
      // the function.
      mHidden = (WrittenTo(P2sbHide & ~3U, Offset, Size, Value) >> 8 * (P2sbHide & 3) & 1) != 0;
    }
    // Tested after the hide bit was updated, so a hidden function can still be shown again. The
    // write that hides it is not stored.
    if (mHidden) {
      return;
    }
    mConfig.Write(Offset, Size, Value);
    // A start while a message is pending does not begin the count again.
    if (Touches(Offset, Size, SbStatus) && (WrittenTo(SbStatus, Offset, Size, Value) & 1) != 0 && mPending == 0) {
      // The stuck setting uses the largest count, which no sensible polling loop reaches.
      mPending = mOwner.mSidebandStuck ? ~0U : SidebandReads;
    }
  }

  bool Hidden() const { return mHidden; }

private:
  PchChipset &mOwner;
  ConfigSpace mConfig{0x9D20, 0x21};
  bool        mHidden  = false;
  unsigned    mPending = 0;
};

class PchChipset::Sata final : public ConfigSpace {
public:
  // Keeps a reference to the owner's mask, so the owner must outlive this object.
  Sata(U32 &Present) : ConfigSpace(0x9D03, 0x21), mPresent(Present) {}

  U64 Read(U32 Offset, unsigned Size) override {
    U64 Value = ConfigSpace::Read(Offset, Size);
    if (Touches(Offset, Size, 0x300)) {
      // The probe bit reads back only on a port that has a drive behind it.
      U32 Port = Store().Get8(0xFC0);
      // The port number comes from register 0xFC0. With the default mask 0x3, ports 0 and 1 keep
      // the probe bit and port 2 reads it as 0.
      if (!IsSet(mPresent, Port)) {
        // Finds byte 0x300 inside the value read: a read at 0x300 clears bit 0, a four-byte read
        // at 0x2FE clears bit 16.
        Value &= ~(U64{1} << 8 * (0x300 - Offset));
      }
    }
    return Value;
  }

private:
  U32 &mPresent;
};

/// Configuration messages to the root ports behind the six controllers: register 0xFC carries the lane split.
class PchChipset::RootPortControllers final : public SidebandTarget {
public:
  RootPortControllers(U32 (&Config)[6], unsigned Index) : mConfig(Config), mIndex(Index) {}

  bool ConfigRead(U8 Fid, U32 Register, U32 &Value) override {
    // On function 0 of the controller, register 0xFC shows the configured split in bits 15 and 14,
    // so 2 reads as 0x8000 whatever was written there. Other registers return the last value
    // written, or 0.
    Value = Register == 0xFC && (Fid & 7) == 0 ? mConfig[mIndex] << 14 : mValues[Key(Fid, Register)];
    return true;
  }
  bool ConfigWrite(U8 Fid, U32 Register, U32 Value) override {
    mValues[Key(Fid, Register)] = Value;
    return true;
  }

private:
  // The function goes above the register number: function byte 1 with register 0xFC gives 0x100FC.
  static U32 Key(U8 Fid, U32 Register) { return U32{Fid} << 16 | Register; }
  U32 (&mConfig)[6];
  unsigned           mIndex;
  std::map<U32, U32> mValues;
};

/// The serial I/O functions behind port 0xCB, which answer configuration messages only.
class PchChipset::SerialIoPort final : public SidebandTarget {
public:
  bool ConfigRead(U8 Fid, U32 Register, U32 &Value) override {
    Value = mValues[U32{Fid} << 16 | Register];
    return true;
  }
  bool ConfigWrite(U8 Fid, U32 Register, U32 Value) override {
    mValues[U32{Fid} << 16 | Register] = Value;
    return true;
  }
  void Clear() { mValues.clear(); }

private:
  std::map<U32, U32> mValues;
};

PchChipset::PchChipset(const Wiring &Wires) : mBus(Wires.Lines), mTime(Wires.Time) {
  const Description &Settings = Wires.Settings;
  mDeviceId                   = static_cast<U16>(Settings.Number("pch.lpc-device", 0x9D4E, 0xFFFF));
  mRevision                   = static_cast<U8>(Settings.Number("pch.revision", 0x21, 0xFF));
  mSidebandStuck              = Settings.Flag("pch.sideband-stuck");
  mDmiLocked                  = Settings.Flag("pch.dmi-locked");
  mSataPortsPresent           = static_cast<U32>(Settings.Number("pch.sata-ports", 0x3, 0xFF));

  // Lanes 0-3 USB (1), 4-9 PCI Express (0), 10-11 SATA (2), 12-15 PCI Express.
  const U32 DefaultOwners[4] = {0x00001111, 0x00002200, 0, 0};
  // Each word covers eight lanes with four bits a lane. In the second default, 0x2200, digits 2
  // and 3 are 2, which makes lanes 10 and 11 SATA.
  auto      Owners           = Settings.Numbers("pch.fia-owners");
  for (unsigned Index = 0; Index < 4; Index++) {
    // A shorter list replaces just the first words; the rest keep their defaults.
    mFiaOwners[Index] = Index < Owners.size() ? static_cast<U32>(Owners[Index]) : DefaultOwners[Index];
  }
  const U32 Absent = static_cast<U32>(Settings.Number("pch.root-ports-absent", 0, 0xFFFFFF));
  auto      Splits = Settings.Numbers("pch.root-port-split");
  for (unsigned Controller = 0; Controller < 6; Controller++) {
    // Four bits a controller: 0x20 marks port 1 of controller 1 as absent.
    mRootPortAbsent[Controller]     = Bits(Absent, 4 * Controller + 3, 4 * Controller);
    // The split is cut to two bits because it is shown in a two-bit field.
    mRootPortLaneConfig[Controller] = Controller < Splits.size() ? static_cast<U32>(Splits[Controller] & 3) : 0;
  }

  mLpc      = std::make_unique<Lpc>(mDeviceId, mRevision);
  mP2sb     = std::make_unique<P2sb>(*this);
  mSata     = std::make_unique<Sata>(mSataPortsPresent);
  mSerialIo = std::make_unique<SerialIoPort>();
  mBus.ClaimPciFunction("LPC bridge", LpcFunction, *mLpc);
  mBus.ClaimPciFunction("P2SB", P2sbFunction, *mP2sb);
  mBus.ClaimPciFunction("SATA", SataFunction, *mSata);
  for (U8 Id : StoredPorts) {
    auto Store = std::make_unique<RegisterStore>(0x10000);
    mBus.ClaimPrivatePort(Format("private port 0x%02X", Id), Id, *Store);
    // Moving the pointer does not move the store itself, so the reference the bus was given above
    // stays good.
    mPorts[Id] = std::move(Store);
  }
  for (unsigned Index = 0; Index < 6; Index++) {
    mControllerTargets.push_back(std::make_unique<RootPortControllers>(mRootPortLaneConfig, Index));
    // mControllerTargets owns the object and mTargets only points to it. Growth of the vector
    // moves the owning pointers, not the objects.
    mTargets[RootPortControllerPorts[Index]] = mControllerTargets.back().get();
  }
  mTargets[0xCB] = mSerialIo.get();
}

// Defined here because the nested classes are complete only in this file, and deleting them
// through unique_ptr needs that.
PchChipset::~PchChipset() = default;

RegisterStore &PchChipset::Port(U8 Id) {
  return *mPorts.at(Id);
}

U32 PchChipset::LpcGenericRange(unsigned Index) const {
  return static_cast<U32>(mLpc->Read(0x84 + 4 * Index, 4));
}

// All kinds of reset are treated alike. Everything is cleared first, because the presets below are
// written into the same stores.
void PchChipset::Reset(ResetKind) {
  mLpc->Clear();
  mP2sb->Clear();
  mSata->Clear();
  mSerialIo->Clear();
  mMessages.clear();
  for (auto &[Id, Store] : mPorts) {
    Store->Clear();
  }
  for (unsigned Index = 0; Index < 4; Index++) {
    Port(FiaPort).Set32(FiaLaneOwner + 4 * Index, mFiaOwners[Index]);
  }
  if (mDmiLocked) {
    Port(DmiPort).SetBit(DmiDecodeLock, 31);
  }
  for (unsigned Index = 0; Index < 6; Index++) {
    // The absent ports go in from bit 16: a mask of 2 gives 0x23210.
    Port(RootPortControllerPorts[Index]).Set32(0, RootPortFunctions | mRootPortAbsent[Index] << 16);
  }
}

// Carries out one message from the registers P2SB holds and writes the outcome back to them. A
// request with status 0x0601 ends as 0x0600 when answered and as 0x0602 when not, so the opcode
// stays readable.
void PchChipset::RunSideband(RegisterStore &Config) {
  const U32 Address = Config.Get32(SbAddress);
  const U8  PortId  = static_cast<U8>(Address >> 24);
  // The extended address register supplies the upper 16 bits of the offset.
  const U32 Offset  = (Address & 0xFFFF) | Config.Get32(SbExtAddress) << 16;
  const U16 Status  = Config.Get16(SbStatus);
  const U8  Opcode  = static_cast<U8>(Status >> 8);
  const U8  Fid     = static_cast<U8>(Config.Get16(SbRouting));
  // Logged before the lookup, so messages that nobody answers are counted as well.
  mMessages.push_back(U32{PortId} << 24 | U32{Opcode} << 16 | Fid);

  bool Answered = false;
  U32  Data     = Config.Get32(SbData);
  if (Opcode == OpConfigRead || Opcode == OpConfigWrite) {
    if (auto Found = mTargets.find(PortId); Found != mTargets.end()) {
      Answered = Opcode == OpConfigRead ? Found->second->ConfigRead(Fid, Offset, Data)
                                        : Found->second->ConfigWrite(Fid, Offset, Data);
    }
  } else if (Opcode == OpPrivateRead || Opcode == OpPrivateWrite) {
    // The bound matches the 64 KB size of each port's store; an offset beyond it counts as
    // unanswered.
    if (auto Found = mPorts.find(PortId); Found != mPorts.end() && Offset + 4 <= 0x10000) {
      if (Opcode == OpPrivateRead) {
        Data = Found->second->Get32(Offset & ~3U);
      } else {
        Found->second->Set32(Offset & ~3U, Data);
      }
      Answered = true;
    }
  }
  // A failed read or a write leaves the data register as the firmware wrote it.
  if (Answered && (Opcode == OpConfigRead || Opcode == OpPrivateRead)) {
    Config.Set32(SbData, Data);
  }
  // Busy clears; the response status is 0 for success and 1 when nothing answered.
  Config.Set16(SbStatus, static_cast<U16>((Status & ~0x7U) | (Answered ? 0 : 1U << 1)));
}

void PchChipset::Describe(Report &Out) const {
  Out.Add("pch", Format("LPC 0x%04X revision 0x%02X, %zu sideband messages", mDeviceId, mRevision, mMessages.size()));
}

} // namespace Emulation::Silicon
