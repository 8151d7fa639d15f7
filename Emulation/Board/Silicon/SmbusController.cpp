// The SMBus host controller and its devices.
#include "Emulation/Board/Silicon/SmbusController.h"

#include <algorithm>

namespace Emulation::Silicon {

namespace {

// Emulates an SMBus host controller together with the devices on its bus. Firmware reaches it
// through PCI configuration space, which places and enables the I/O window, and then through byte
// registers in that window. Setting the start bit makes Start copy the registers into mCurrent and
// set a deadline in virtual time. Status reads advance that time, and the first one past the
// deadline calls Finish, which hands the transfer to the first device that answers the address and
// turns the outcome into status bits. I2C reads continue afterwards byte by byte through
// NextI2cByte.
constexpr PciFunction SmbusFunction{0, 31, 4};
constexpr U32         IoBarRegister      = 0x20;
constexpr U32         CommandRegister    = 0x04;
constexpr U32         HostConfigRegister = 0x40;

// Host I/O registers and bits.
enum : U32 {
  HostStatus     = 0x00,
  HostControl    = 0x02,
  HostCommand    = 0x03,
  HostAddress    = 0x04,
  HostData0      = 0x05,
  HostData1      = 0x06,
  HostBlockData  = 0x07,
  AuxStatus      = 0x0C,
  AuxControl     = 0x0D,
  NotifyStatus   = 0x10,
  NotifyAddress  = 0x14,
  NotifyDataLow  = 0x16,
  NotifyDataHigh = 0x17,
};
constexpr U8 StBusy = 0x01, StDone = 0x02, StDeviceError = 0x04, StBusError = 0x08, StInUse = 0x40, StByteDone = 0x80;
constexpr U8 CtlLastByte = 0x20, CtlStart = 0x40;

constexpr Nanoseconds ByteTime = 90 * Microsecond; ///< One byte at 100 kHz with its acknowledge.

// The command type sits in bits 4:2 of the control register, so a control value of 0x48 is the
// start bit plus a byte-data transfer.
SmbusTransfer::Kind KindOf(U8 Control) {
  switch (Control & 0x1C) {
    case 0x00:
      return SmbusTransfer::Kind::Quick;
    case 0x04:
      return SmbusTransfer::Kind::Byte;
    case 0x08:
      return SmbusTransfer::Kind::ByteData;
    case 0x0C:
      return SmbusTransfer::Kind::WordData;
    case 0x10:
      return SmbusTransfer::Kind::ProcessCall;
    case 0x14:
      return SmbusTransfer::Kind::Block;
    case 0x18:
      return SmbusTransfer::Kind::I2cRead;
    default:
      return SmbusTransfer::Kind::BlockProcessCall;
  }
}

/// The page that the 512-byte SPD EEPROMs of the bus show. A 512-byte EEPROM answers with 8-bit offsets, so its
/// upper half is a second page; the set-page commands reach every such EEPROM at once, and power-on selects page 0.
struct SpdPage {
  unsigned Selected = 0;
};

/// The set-page addresses of the 512-byte SPD EEPROMs: a write to 0x36 selects page 0, one to 0x37 page 1, whatever
/// its data; a read at 0x36 is acknowledged only while page 0 is selected, which is how the page is read back.
class SpdPageSelect final : public SmbusDevice {
public:
  static constexpr U8 Page0 = 0x36, Page1 = 0x37;

  // The page object is shared with the EEPROMs, so a selection made here changes what they return
  // at once.
  explicit SpdPageSelect(std::shared_ptr<SpdPage> Page) : mPage(std::move(Page)) {}
  bool Answers(U8 Address) const override { return Address == Page0 || Address == Page1; }
  bool Transfer(SmbusTransfer &T) override {
    if (!T.Read) {
      mPage->Selected = T.Address == Page1 ? 1 : 0;
      return true;
    }
    T.Word = 0;
    // The data is just filler; the answer to a page query lies in the acknowledge. Address 0x37 is
    // not acknowledged for reads on either page.
    T.Bytes.assign(T.Wanted, 0);
    return T.Address == Page0 && mPage->Selected == 0;
  }
  void Reset(ResetKind Kind) override {
    if (!KeepsDram(Kind)) {
      mPage->Selected = 0; // the EEPROM sits on the module and loses power with it
    }
  }

private:
  std::shared_ptr<SpdPage> mPage;
};

/// An SPD EEPROM: a byte array with an address pointer, read by byte, word or sequential I2C read. An image of
/// 256 bytes or fewer is one page that its 8-bit offsets wrap around; a longer one is two pages of 256 (the rest
/// is cut off), of which the bus's page selection shows one.
class SpdEeprom final : public SmbusDevice {
public:
  /// Later, when not empty, is the image of a module fitted in the slot while the machine was off: it answers from
  /// the first start after a power loss on.
  SpdEeprom(U8 Address, std::vector<U8> Image, std::shared_ptr<SpdPage> Page, std::vector<U8> Later = {})
      : mAddress(Address), mImage(Sized(std::move(Image))), mLater(std::move(Later)), mPage(std::move(Page)) {
    if (!mLater.empty()) {
      mLater = Sized(std::move(mLater));
    }
  }
  bool Answers(U8 Address) const override { return Address == mAddress; }
  void Reset(ResetKind Kind) override {
    // The first Reset is the initial power-on and must leave the original module in place. The
    // exchange waits for a later reset that loses DRAM power.
    if (!mPoweredOnce) {
      mPoweredOnce = true;
    } else if (!KeepsDram(Kind) && !mLater.empty()) {
      mImage = std::move(mLater);
      // A moved-from vector has an unspecified content, so it is cleared explicitly. That makes
      // the exchange happen once.
      mLater.clear();
    }
  }
  bool Transfer(SmbusTransfer &T) override {
    using K = SmbusTransfer::Kind;
    switch (T.What) {
      case K::Quick:
        return true;
      case K::Byte:
        if (T.Read) {
          // The pointer is 8 bits wide and wraps from 255 to 0.
          T.Word = At(mPointer++);
        } else {
          // A byte write carries the offset in its command field and sets where the following byte
          // reads begin.
          mPointer = T.Command;
        }
        return true;
      case K::ByteData:
        if (T.Read) {
          T.Word   = At(T.Command);
          // Leaves the pointer behind the byte just read, so plain byte reads can carry on from
          // there.
          mPointer = static_cast<U8>(T.Command + 1);
        }
        return true; // Writes are refused by the write protection, but acknowledged.
      case K::WordData:
        if (T.Read) {
          // The lower offset supplies the low byte. At offset 255 the high byte comes from offset
          // 0 of the same page, as At wraps.
          T.Word = static_cast<U16>(At(T.Command) | At(T.Command + 1) << 8);
        }
        return true;
      case K::I2cRead:
        T.Bytes.clear();
        // The whole requested run is fetched in one go; the controller then doles it out byte by
        // byte.
        for (unsigned Index = 0; Index < T.Wanted; Index++) {
          T.Bytes.push_back(At(T.Command + Index));
        }
        return true;
      default:
        return false;
    }
  }

private:
  static std::vector<U8> Sized(std::vector<U8> Image) {
    // Brings an image to exactly one or two pages, filling with 0xFF: 200 bytes become 256, 300
    // become 512, and 600 are cut to 512. At depends on these sizes to stay within the array.
    Image.resize(Image.size() > 256 ? 512 : 256, 0xFF);
    return Image;
  }
  U8 At(unsigned Offset) const {
    // A one-page image ignores the selection, so it still answers when a larger EEPROM on the bus
    // has been switched to page 1. On a two-page image offset 0x10 of page 1 is byte 272.
    const unsigned Page = mImage.size() > 256 ? mPage->Selected : 0;
    return mImage[Page * 256 + Offset % 256];
  }

  U8                       mAddress;
  std::vector<U8>          mImage;
  std::vector<U8>          mLater;
  std::shared_ptr<SpdPage> mPage;
  U8                       mPointer     = 0;
  bool                     mPoweredOnce = false;
};

/// Devices that answer the SMBus 2.0 address-resolution commands at 0x61, each with its UDID, and then at the
/// address they were given. The lowest UDID wins the arbitration of a general Get UDID.
class ArpDevices final : public SmbusDevice {
public:
  struct Member {
    U8   Udid[16];
    U8   Address;
    bool Resolved = false;
  };

  ArpDevices(unsigned Count, bool Refuse) : mRefuse(Refuse) {
    for (unsigned Index = 0; Index < Count; Index++) {
      Member Each{};
      Each.Udid[0]  = 0xC1; // Capabilities: dynamic address, PEC supported.
      Each.Udid[1]  = 0x08;
      Each.Udid[2]  = 0x11;
      Each.Udid[3]  = 0x22;
      Each.Udid[4]  = 0x00;
      Each.Udid[5]  = static_cast<U8>(0x10 + Index);
      // Bytes 5 and 15 make the UDIDs distinct and ascending, so devices win the arbitration in
      // the order of their index.
      Each.Udid[15] = static_cast<U8>(Index);
      // 0x7F stands for no address given yet; Get UDID reports it as 0xFF.
      Each.Address  = 0x7F;
      mMembers.push_back(Each);
    }
  }
  void Reset(ResetKind) override {
    for (Member &Each : mMembers) {
      Each.Resolved = false;
      Each.Address  = 0x7F;
    }
  }
  bool Answers(U8 Address) const override {
    if (mMembers.empty()) {
      return false;
    }
    // The shared address keeps being acknowledged after the devices are resolved, since Transfer
    // still has to take further ARP commands there.
    return Address == 0x61 || std::any_of(mMembers.begin(), mMembers.end(), [Address](const Member &Each) {
             return Each.Resolved && Each.Address == Address;
           });
  }
  bool Transfer(SmbusTransfer &T) override {
    using K = SmbusTransfer::Kind;
    if (T.Address != 0x61) {
      return true; // A resolved device acknowledges whatever it is sent.
    }
    // Command 1 prepares for address resolution: the devices become unresolved, so they take part
    // in Get UDID again and stop answering at their own address.
    if (T.What == K::Byte && !T.Read && T.Command == 0x01) {
      for (Member &Each : mMembers) {
        Each.Resolved = false;
      }
      return true;
    }
    if (T.What == K::Block && T.Read && T.Command == 0x03) {
      Member *Winner = nullptr;
      for (Member &Each : mMembers) {
        // The bytes are compared from the first one on, as on the wire, where a 0 bit overrides a
        // 1 and the lowest UDID survives.
        if (!Each.Resolved && (Winner == nullptr || std::lexicographical_compare(Each.Udid, Each.Udid + 16,
                                                                                 Winner->Udid, Winner->Udid + 16))) {
          Winner = &Each;
        }
      }
      // With no unresolved device left nobody acknowledges, which tells the firmware that the
      // enumeration is finished.
      if (Winner == nullptr) {
        return false;
      }
      T.Bytes.assign(Winner->Udid, Winner->Udid + 16);
      // Byte 17 carries the current address in bits 7:1 with bit 0 set.
      T.Bytes.push_back(static_cast<U8>(Winner->Address << 1 | 1));
      return true;
    }
    // Assign Address takes the 16 UDID bytes and then the new address in bits 7:1, so a last byte
    // of 0x20 assigns 0x10. Another length is not acknowledged.
    if (T.What == K::Block && !T.Read && T.Command == 0x04 && T.Bytes.size() == 17) {
      for (Member &Each : mMembers) {
        if (std::equal(Each.Udid, Each.Udid + 16, T.Bytes.begin())) {
          // A refusing device stays unresolved, so it keeps winning the next Get UDID.
          if (mRefuse) {
            return false;
          }
          Each.Address  = T.Bytes[16] >> 1;
          Each.Resolved = true;
          return true;
        }
      }
      return false;
    }
    return false;
  }

  std::vector<U8> Assigned() const {
    std::vector<U8> Out;
    for (const Member &Each : mMembers) {
      if (Each.Resolved) {
        Out.push_back(Each.Address);
      }
    }
    return Out;
  }

private:
  std::vector<Member> mMembers;
  bool                mRefuse;
};

/// A device that answers block reads with a fixed number of bytes (1, 2, 3, ...) and echoes block process calls.
class BlockDevice final : public SmbusDevice {
public:
  BlockDevice(U8 Address, unsigned Count) : mAddress(Address), mCount(Count) {}
  bool Answers(U8 Address) const override { return Address == mAddress; }
  bool Transfer(SmbusTransfer &T) override {
    using K = SmbusTransfer::Kind;
    if (T.What == K::Block && T.Read) {
      T.Bytes.clear();
      for (unsigned Index = 0; Index < mCount; Index++) {
        T.Bytes.push_back(static_cast<U8>(Index + 1));
      }
      return true;
    }
    // Process calls leave the bytes as they were sent, which is what makes the echo. Byte and word
    // transfers are not acknowledged.
    return T.What == K::Block || T.What == K::BlockProcessCall || T.What == K::Quick;
  }

private:
  U8       mAddress;
  unsigned mCount;
};

} // namespace

class SmbusController::Config final : public RegisterBlock {
public:
  explicit Config(SmbusController &Owner) : mOwner(Owner) {}
  U64  Read(U32 Offset, unsigned Size) override { return mOwner.mConfig.Get(Offset, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    // The identification and status registers below 0x0C ignore writes; a write there counts when
    // it starts at the command register.
    if (Offset < 0x0C) {
      if (Offset == CommandRegister) {
        mOwner.mConfig.Set(Offset, Size, Value);
        mOwner.ConfigWritten();
      }
      return;
    }
    mOwner.mConfig.Set(Offset, Size, Value);
    if (Touches(Offset, Size, IoBarRegister) || Touches(Offset, Size, IoBarRegister + 1)) {
      // Bits 4:0 of the I/O BAR are fixed: an I/O space of 32 bytes.
      mOwner.mConfig.Set32(IoBarRegister, (mOwner.mConfig.Get32(IoBarRegister) & 0xFFE0) | 1);
    }
    mOwner.ConfigWritten();
  }

private:
  SmbusController &mOwner;
};

SmbusController::SmbusController(const Wiring &Wires) : mBus(Wires.Lines), mTime(Wires.Time) {
  const Description &Settings = Wires.Settings;
  mBusErrors                  = static_cast<unsigned>(Settings.Number("smbus.bus-errors", 0, 100));
  mCrcErrors                  = static_cast<unsigned>(Settings.Number("smbus.crc-errors", 0, 100));
  mSilent                     = Settings.Flag("smbus.silent");
  const unsigned ArpCount     = static_cast<unsigned>(Settings.Number("smbus.arp-devices", 0, 8));
  const bool     Refuse       = Settings.Flag("smbus.arp-refuse");
  auto           Notify       = Settings.Numbers("smbus.host-notify");
  // The setting needs exactly two numbers, the address and the data; an absent one means no
  // notification.
  if (Notify.size() == 2) {
    mHasNotify            = true;
    mSettingNotifyAddress = static_cast<U8>(Notify[0] & 0x7F);
    mSettingNotifyData    = static_cast<U16>(Notify[1]);
  } else if (!Notify.empty()) {
    Settings.Reject("smbus.host-notify", "give the 7-bit address and the 16-bit data");
  }
  // One page object serves the whole bus, because a set-page command reaches the EEPROMs together.
  auto Page  = std::make_shared<SpdPage>();
  bool Paged = false;
  for (unsigned Channel = 0; Channel < Description::Channels; Channel++) {
    for (unsigned Slot = 0; Slot < Description::SlotsPerChannel; Slot++) {
      auto Image = Settings.Spd(Channel, Slot);
      auto Later = Settings.File("dimm." + std::to_string(Channel) + "." + std::to_string(Slot) + ".after-power-off");
      if (!Later.empty() && Image.empty()) {
        Settings.Reject("dimm." + std::to_string(Channel) + "." + std::to_string(Slot) + ".after-power-off",
                        "the slot has no module to exchange");
      }
      if (!Image.empty()) {
        // The sizes must be looked at before the images are moved away below. The later image
        // counts too, so the page addresses exist from the start even if the larger module arrives
        // with a power cycle.
        Paged = Paged || Image.size() > 256 || Later.size() > 256;
        // Slots get consecutive addresses from 0x50: channel 1, slot 0 answers at 0x52. Finish
        // takes the first match, so the EEPROMs come before the devices added further down.
        AddDevice(std::make_unique<SpdEeprom>(static_cast<U8>(0x50 + Channel * 2 + Slot), std::move(Image), Page,
                                              std::move(Later)));
      }
    }
  }
  if (Paged) {
    AddDevice(std::make_unique<SpdPageSelect>(Page));
  }
  auto Block = Settings.Numbers("smbus.block-device");
  if (Block.size() == 2 && Block[0] < 0x80 && Block[1] >= 1 && Block[1] <= 32) {
    AddDevice(std::make_unique<BlockDevice>(static_cast<U8>(Block[0]), static_cast<unsigned>(Block[1])));
  } else if (!Block.empty()) {
    Settings.Reject("smbus.block-device", "give the 7-bit address and the 1 to 32 bytes it answers a block read with");
  }
  if (ArpCount != 0) {
    AddDevice(std::make_unique<ArpDevices>(ArpCount, Refuse));
  }
  mConfigBlock = std::make_unique<Config>(*this);
  mBus.ClaimPciFunction("SMBus controller", SmbusFunction, *mConfigBlock);
  mIoClaim = mBus.ClaimIo("SMBus host", 0xEFA0, 0x20, *this);
  // The address in the claim is a starting value and stays disabled until ConfigWritten finds the
  // window set up.
  mBus.Enable(mIoClaim, false);
}

// Defined here, where Config is a complete type, as the unique_ptr to it requires.
SmbusController::~SmbusController() = default;

void SmbusController::Reset(ResetKind Kind) {
  mConfig.Clear();
  mConfig.Set16(0, 0x8086);
  mConfig.Set16(2, 0x9D23);
  mConfig.Set32(IoBarRegister, 1);
  mStatus = mControl = mCommand = mAddress = mData0 = mData1 = mAuxStatus = mAuxControl = 0;
  mBlockIndex                                                                           = 0;
  mInUse = mRunning = mLastLatched = false;
  mTransactions                    = 0;
  // The configured number of errors is injected anew after each reset.
  mBusErrorsLeft                   = mBusErrors;
  mCrcErrorsLeft                   = mCrcErrors;
  mNotifyStatus                    = mHasNotify ? 1 : 0;
  // The register holds the 7-bit address in bits 7:1, so 0x08 reads as 0x10.
  mNotifyAddress                   = static_cast<U8>(mSettingNotifyAddress << 1);
  mNotifyData                      = mSettingNotifyData;
  for (auto &Each : mDevices) {
    Each->Reset(Kind);
  }
  // Runs once the configuration space is cleared, so the I/O window closes until firmware programs
  // the BAR and enables decoding again.
  ConfigWritten();
}

void SmbusController::ConfigWritten() {
  mBus.Move(mIoClaim, mConfig.Get32(IoBarRegister) & 0xFFE0);
  // The window opens when I/O decoding is on in the command register and the base is not 0. Both
  // can change independently, so each configuration write evaluates the two again.
  mBus.Enable(mIoClaim, IsSet(mConfig.Get16(CommandRegister), 0) && (mConfig.Get32(IoBarRegister) & 0xFFE0) != 0);
}

// Wide accesses are split into bytes from the low offset up, with the side effects of each
// register. A two-byte read at 0x02, for instance, also rewinds the block buffer.
U64 SmbusController::Read(U32 Offset, unsigned Size) {
  U64 Value = 0;
  for (unsigned Byte = 0; Byte < Size; Byte++) {
    Value |= U64{ReadRegister(Offset + Byte)} << 8 * Byte;
  }
  return Value;
}

void SmbusController::Write(U32 Offset, unsigned Size, U64 Value) {
  // Ascending order matters: in a two-byte write at 0x02 the start bit takes effect before the
  // command byte at 0x03 is stored, so the transfer runs with the previous command.
  for (unsigned Byte = 0; Byte < Size; Byte++) {
    WriteRegister(Offset + Byte, static_cast<U8>(Value >> 8 * Byte));
  }
}

U8 SmbusController::ReadRegister(U32 Offset) {
  switch (Offset) {
    case HostStatus: {
      // Time has to pass here, or a loop that polls the status would not reach the deadline.
      mTime.Advance(ReadCost);
      if (mRunning && mTime.Now() >= mDoneAt) {
        Finish();
      }
      // Busy and in-use are added from their own flags and are not kept in mStatus. The value is
      // formed before the claim, so the first reader sees in-use clear and later ones see it set
      // until 0x40 is written.
      const U8 Value = static_cast<U8>(mStatus | (mRunning ? StBusy : 0) | (mInUse ? StInUse : 0));
      mInUse         = true; // Reading the status claims the controller.
      return Value;
    }
    case HostControl:
      // Reading the control register rewinds the block buffer. Start does not, so firmware has to
      // do this read before it fills the buffer.
      mBlockIndex = 0;
      return mControl & ~CtlStart;
    case HostCommand:
      return mCommand;
    case HostAddress:
      return mAddress;
    case HostData0:
      return mData0;
    case HostData1:
      return mData1;
    case HostBlockData:
      // During an I2C read this register shows the current byte, and reading it does not move on;
      // clearing byte done does.
      if (mCurrent.What == SmbusTransfer::Kind::I2cRead && mI2cIndex < mCurrent.Bytes.size()) {
        return mCurrent.Bytes[mI2cIndex];
      }
      return mBlock[mBlockIndex++ % 32];
    case AuxStatus:
      return mAuxStatus;
    case AuxControl:
      return mAuxControl;
    case NotifyStatus:
      return mNotifyStatus;
    case NotifyAddress:
      return mNotifyAddress;
    case NotifyDataLow:
      return static_cast<U8>(mNotifyData);
    case NotifyDataHigh:
      return static_cast<U8>(mNotifyData >> 8);
    default:
      return 0;
  }
}

void SmbusController::WriteRegister(U32 Offset, U8 Value) {
  switch (Offset) {
    case HostStatus:
      if (IsSet(Value, 6)) {
        mInUse = false;
      }
      {
        // Must be worked out before the next statement clears the old byte-done bit. Clearing it
        // while it was not set does not step.
        const bool Stepping =
            (Value & StByteDone) != 0 && (mStatus & StByteDone) != 0 && mCurrent.What == SmbusTransfer::Kind::I2cRead;
        // Status bits are cleared by writing 1. The mask 0xBE leaves out bit 0, busy, and bit 6,
        // in-use, which are not kept here.
        mStatus &= ~(Value & 0xBE);
        if (Stepping) {
          NextI2cByte(); // Clearing byte done hands over the next byte.
        }
        break;
      }
    case HostControl:
      if ((Value & CtlLastByte) != 0) {
        // Firmware sets this bit during an I2C read to end it after the current byte. It is
        // latched, so a later control write without it does not undo the request.
        mLastLatched = true;
      }
      mControl = Value;
      if ((Value & CtlStart) != 0) {
        Start(Value);
      }
      break;
    case HostCommand:
      mCommand = Value;
      break;
    case HostAddress:
      mAddress = Value;
      break;
    case HostData0:
      mData0 = Value;
      break;
    case HostData1:
      mData1 = Value;
      break;
    case HostBlockData:
      mBlock[mBlockIndex++ % 32] = Value;
      break;
    case AuxStatus:
      // A written 1 clears the bit, as in the host status; the notify status below works the same
      // way.
      mAuxStatus &= ~Value;
      break;
    case AuxControl:
      mAuxControl = Value;
      break;
    case NotifyStatus:
      mNotifyStatus &= ~Value;
      break;
    default:
      break;
  }
}

void SmbusController::Start(U8 Control) {
  mTransactions++;
  // The registers are copied into mCurrent, so changing them while the transfer runs does not
  // affect it.
  mCurrent         = {};
  mCurrent.What    = KindOf(Control);
  mCurrent.Read    = IsSet(mAddress, 0);
  mCurrent.Address = mAddress >> 1;
  mCurrent.Command = mCommand;
  mCurrent.Word    = static_cast<U16>(mData1 << 8 | mData0);
  mI2cIndex        = 0;
  mLastLatched     = (Control & CtlLastByte) != 0;
  // Old results must go, or the firmware would take them for the outcome of this transfer.
  mStatus &= ~(StDone | StDeviceError | StBusError | StByteDone);
  unsigned Bytes = 3;
  using K        = SmbusTransfer::Kind;
  if (mCurrent.What == K::Block || mCurrent.What == K::BlockProcessCall) {
    // Each data byte lengthens the transfer: a 16-byte block write takes 3 + 16 = 19 byte times,
    // or 1710 microseconds. A read uses the count left in the register.
    Bytes += mData0;
    if (!mCurrent.Read) {
      // The count comes from firmware and may exceed the 32-byte buffer, so the copy is limited.
      mCurrent.Bytes.assign(mBlock, mBlock + std::min<unsigned>(mData0, 32));
    }
  }
  if (mCurrent.What == K::I2cRead) {
    // An I2C read takes its start offset from the second data register instead of the command
    // register. The length is not known beforehand, so a full page is requested.
    mCurrent.Command = mData1;
    mCurrent.Wanted  = 256;
  }
  mRunning = true;
  // On a silent bus the deadline is the largest time value, so the controller stays busy.
  mDoneAt  = mSilent ? ~Nanoseconds{0} : mTime.Now() + Bytes * ByteTime;
}

void SmbusController::Finish() {
  mRunning = false;
  using K  = SmbusTransfer::Kind;
  // An injected bus error ends the transfer before a device sees it, so a retry finds the device
  // state unchanged.
  if (mBusErrorsLeft != 0) {
    mBusErrorsLeft--;
    mStatus |= StBusError;
    return;
  }
  SmbusDevice *Target = nullptr;
  for (auto &Each : mDevices) {
    if (Each->Answers(mCurrent.Address)) {
      Target = Each.get();
      break;
    }
  }
  // A missing device and a refused transfer look the same to firmware: device error without the
  // done bit.
  if (Target == nullptr || !Target->Transfer(mCurrent)) {
    mStatus |= StDeviceError;
    return;
  }
  // CRC errors are injected while bit 0 of the auxiliary control enables checking. The device has
  // already carried out the transfer by then, but its data does not reach the registers.
  if (mCrcErrorsLeft != 0 && IsSet(mAuxControl, 0)) {
    mCrcErrorsLeft--;
    mAuxStatus |= 1;
    mStatus |= StDeviceError;
    return;
  }
  switch (mCurrent.What) {
    case K::Byte:
    case K::ByteData:
      if (mCurrent.Read) {
        mData0 = static_cast<U8>(mCurrent.Word);
      }
      break;
    case K::WordData:
    case K::ProcessCall:
      if (mCurrent.Read || mCurrent.What == K::ProcessCall) {
        mData0 = static_cast<U8>(mCurrent.Word);
        mData1 = static_cast<U8>(mCurrent.Word >> 8);
      }
      break;
    case K::Block:
    case K::BlockProcessCall:
      if (mCurrent.Read || mCurrent.What == K::BlockProcessCall) {
        // The first data register reports the byte count, 17 for a UDID, and the index goes back
        // so that firmware reads from the first byte.
        mData0 = static_cast<U8>(mCurrent.Bytes.size());
        std::copy_n(mCurrent.Bytes.begin(), std::min<size_t>(mCurrent.Bytes.size(), 32), mBlock);
        mBlockIndex = 0;
      }
      break;
    case K::I2cRead:
      // The first byte is there; the rest follow one at a time as the firmware takes them.
      mStatus |= StByteDone;
      // Returns without the done bit, which NextI2cByte sets once the last byte has been taken.
      return;
    default:
      break;
  }
  mStatus |= StDone;
}

void SmbusController::NextI2cByte() {
  // Ends on the latched request or after the last byte: with 256 bytes, index 255 is the end.
  if (mLastLatched || mI2cIndex + 1 >= mCurrent.Bytes.size()) {
    mStatus |= StDone;
    // Changing the kind stops further stepping and points block-data reads back at the buffer.
    mCurrent.What = SmbusTransfer::Kind::Quick;
    return;
  }
  mI2cIndex++;
  mStatus |= StByteDone;
}

std::vector<U8> SmbusController::ArpAddresses() const {
  for (const auto &Each : mDevices) {
    if (auto *Group = dynamic_cast<const ArpDevices *>(Each.get())) {
      return Group->Assigned();
    }
  }
  return {};
}

void SmbusController::Describe(Report &Out) const {
  Out.Add("smbus", Format("%u transactions, %zu devices", mTransactions, mDevices.size()));
}

} // namespace Emulation::Silicon
