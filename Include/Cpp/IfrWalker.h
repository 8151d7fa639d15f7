// Bounds-checked walks over HII data that other drivers hand us: the packages of an exported package list and the
// opcodes of a forms package. Every reader of form packages goes through these, so a length that lies stops the
// walk instead of sending a reader past the end.
#pragma once

#include <Cpp/Support.h>

namespace Qz {

/// One package of a package list: its type and its bytes, header included.
struct HiiPackage {
  UINT8    Type = 0;
  ByteSpan Bytes;
};

/// The packages of an exported package list, in order, up to the end package or the end of the list.
class HiiPackageWalker {
public:
  static constexpr UINTN ListHeaderSize    = 20; ///< package-list GUID and the list's UINT32 length
  static constexpr UINTN PackageHeaderSize = 4;  ///< 24-bit length and 8-bit type
  static constexpr UINT8 EndPackageType    = 0xDF;

  /// List: the exported bytes, starting with the package-list header. The list's own length is trusted only as
  /// far as the bytes go.
  explicit HiiPackageWalker(ByteSpan List) {
    UINT32 Declared = 0;
    if (!List.Read(16, Declared) || Declared < ListHeaderSize) {
      mDamaged = true;
      return;
    }
    mPackages = List.Sub(ListHeaderSize, (Declared < List.Size() ? Declared : List.Size()) - ListHeaderSize);
  }

  /// The next package; false at the end package, at the end of the list or where a length does not fit.
  bool Next(HiiPackage &Package) {
    if (mDone || mDamaged || mOffset >= mPackages.Size()) {
      return false;
    }
    UINT32 Header = 0;
    if (!mPackages.Read(mOffset, Header)) {
      return Stop();
    }
    UINT32 Length = Header & 0xFFFFFF;
    if (Length < PackageHeaderSize || !mPackages.Holds(mOffset, Length)) {
      return Stop();
    }
    Package.Type  = static_cast<UINT8>(Header >> 24);
    Package.Bytes = mPackages.Sub(mOffset, Length);
    mOffset += Length;
    if (Package.Type == EndPackageType) {
      mDone = true;
      return false;
    }
    return true;
  }

  /// True when the walk stopped at a length that does not fit.
  bool Damaged() const { return mDamaged; }

private:
  bool Stop() {
    mDamaged = true;
    return false;
  }

  ByteSpan mPackages;
  UINTN    mOffset  = 0;
  bool     mDone    = false;
  bool     mDamaged = false;
};

/// One IFR opcode: its code, whether it opens a scope, and its bytes (header included, scope bit masked off the
/// length).
struct IfrOpcode {
  static constexpr UINT8 ScopeBit   = 0x80;
  static constexpr UINT8 LengthMask = 0x7F;
  static constexpr UINTN HeaderSize = 2;

  UINT8    Code  = 0;
  bool     Scope = false;
  ByteSpan Bytes;

  UINTN Length() const { return Bytes.Size(); }
  /// A field of the opcode; false when the opcode is too short to hold it.
  template <class T>
  bool Read(UINTN Offset, T &Value) const {
    return Bytes.Read(Offset, Value);
  }
  /// True when the opcode holds Count bytes from Offset.
  bool Holds(UINTN Offset, UINTN Count) const { return Bytes.Holds(Offset, Count); }
};

/// The opcodes of a run of IFR, in order. An opcode whose length is 0 ends the run. A length of 1, or one that
/// passes the end, stops the walk and marks it damaged; so do an END without an open scope and a nesting deeper
/// than MaxScopeDepth.
class IfrOpcodeWalker {
public:
  static constexpr UINT8 EndOpcode     = 0x29;
  static constexpr UINTN MaxScopeDepth = 128;

  IfrOpcodeWalker() = default;
  /// TrackScopes false walks a run whose ENDs were replaced (the browser's own form streams): scope bits and ENDs
  /// are then not counted.
  explicit IfrOpcodeWalker(ByteSpan Opcodes, bool TrackScopes = true) : mOpcodes(Opcodes), mTrackScopes(TrackScopes) {}

  /// The next opcode; false at the end or where the bytes are damaged.
  bool Next(IfrOpcode &Opcode) {
    if (mDamaged || mOffset >= mOpcodes.Size()) {
      return false;
    }
    UINT8 Code        = mOpcodes[mOffset];
    UINT8 LengthField = mOpcodes[mOffset + 1];
    UINTN Length      = LengthField & IfrOpcode::LengthMask;
    if (Length == 0 && mOpcodes.Holds(mOffset, IfrOpcode::HeaderSize)) {
      mOffset = mOpcodes.Size(); // a zero length ends the opcodes, as padding after the last one does
      return false;
    }
    if (Length < IfrOpcode::HeaderSize || !mOpcodes.Holds(mOffset, Length)) {
      mDamaged = true;
      return false;
    }
    Opcode.Code  = Code;
    Opcode.Scope = (LengthField & IfrOpcode::ScopeBit) != 0 && Code != EndOpcode; // an END opens nothing
    Opcode.Bytes = mOpcodes.Sub(mOffset, Length);
    mOffset += Length;
    if (!mTrackScopes) {
      return true;
    }
    if (Opcode.Scope) {
      if (++mDepth > MaxScopeDepth) {
        mDamaged = true;
        return false;
      }
    }
    if (Code == EndOpcode) {
      if (mDepth == 0) {
        mDamaged = true; // an END with no scope to close
        return false;
      }
      --mDepth;
    }
    return true;
  }

  /// The code of the next opcode without stepping over it; false at the end.
  bool Peek(UINT8 &Code) const {
    if (mDamaged || mOffset >= mOpcodes.Size()) {
      return false;
    }
    Code = mOpcodes[mOffset];
    return true;
  }

  /// Scopes opened and not yet closed, counting the one the last opcode opened.
  UINTN Depth() const { return mDepth; }
  /// Where the next opcode starts.
  UINTN Offset() const { return mOffset; }
  bool  Damaged() const { return mDamaged; }
  /// True when the walk reached the end with every scope closed.
  bool FinishedClean() const { return !mDamaged && mOffset >= mOpcodes.Size() && mDepth == 0; }

private:
  ByteSpan mOpcodes;
  UINTN    mOffset      = 0;
  UINTN    mDepth       = 0;
  bool     mTrackScopes = true;
  bool     mDamaged     = false;
};

/// True when every opcode of the run fits, every END closes an open scope, nesting stays within the limit and
/// every scope is closed at the end.
inline bool IsSoundIfr(ByteSpan Opcodes) {
  IfrOpcodeWalker Walker(Opcodes);
  IfrOpcode       Opcode;
  while (Walker.Next(Opcode)) {
  }
  return Walker.FinishedClean();
}

} // namespace Qz
