// Small C++ helpers that every module of the package uses: they take over C's chores of clean-up, bounds and bit
// masks. Nothing here allocates; see Pool.h for owned memory.
#pragma once

#include <Cpp/Edk2Base.h>

#include <type_traits>
#include <utility>

/// A CHAR16 string literal: u"Setup"_s. EDK II's CHAR16 is a 16-bit integer, not char16_t, so the one cast lives
/// here. EDK II's interfaces take CHAR16 * even where they only read the string.
inline CHAR16 *operator""_s(const char16_t *Text, decltype(sizeof 0)) {
  return reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(Text));
}

namespace Qz {

/// Runs a function when the scope is left, unless dismissed.
template <class Function>
class ScopeGuard {
public:
  explicit ScopeGuard(Function Action) : mAction(std::move(Action)) {}
  ScopeGuard(const ScopeGuard &)            = delete;
  ScopeGuard &operator=(const ScopeGuard &) = delete;
  ~ScopeGuard() {
    if (mArmed) {
      mAction();
    }
  }
  void Dismiss() { mArmed = false; }

private:
  Function mAction;
  bool     mArmed = true;
};

/// A field of a register or packed word: bits High..Low (a single bit when only one is given).
struct Field {
  UINT8 High;
  UINT8 Low;

  constexpr Field(UINT8 Bit) : High(Bit), Low(Bit) {}
  constexpr Field(UINT8 FieldHigh, UINT8 FieldLow) : High(FieldHigh), Low(FieldLow) {}

  [[gnu::always_inline]] constexpr UINT64 Mask() const { return ((~0ULL) >> (63 - High)) & ((~0ULL) << Low); }
  constexpr UINT32                        Width() const { return High - Low + 1U; }
  [[gnu::always_inline]] constexpr UINT64 Largest() const { return Mask() >> Low; }

  /// The field's value in Word.
  template <class T>
  [[gnu::always_inline]] constexpr T Get(T Word) const {
    if (!Known()) {
      return static_cast<T>(GetAny(static_cast<UINT64>(Word)));
    }
    if (Narrow<T>()) {
      return static_cast<T>((static_cast<UINT32>(Word) & Mask32()) >> Low);
    }
    return static_cast<T>((static_cast<UINT64>(Word) & Mask()) >> Low);
  }
  /// Word with the field replaced by Value (bits of Value beyond the field are dropped).
  template <class T>
  [[gnu::always_inline]] constexpr T Set(T Word, UINT64 Value) const {
    if (!Known()) {
      return static_cast<T>(SetAny(static_cast<UINT64>(Word), Value));
    }
    if (Narrow<T>()) {
      return static_cast<T>((static_cast<UINT32>(Word) & ~Mask32()) | ((static_cast<UINT32>(Value) << Low) & Mask32()));
    }
    return static_cast<T>((static_cast<UINT64>(Word) & ~Mask()) | ((Value << Low) & Mask()));
  }
  /// Value placed in the field, all other bits clear.
  [[gnu::always_inline]] constexpr UINT64 Of(UINT64 Value) const {
    return Known() ? (Value << Low) & Mask() : SetAny(0, Value);
  }
  template <class T>
  [[gnu::always_inline]] constexpr bool IsSet(T Word) const {
    if (!Known()) {
      return GetAny(static_cast<UINT64>(Word)) != 0;
    }
    if (Narrow<T>()) {
      return (static_cast<UINT32>(Word) & Mask32()) != 0;
    }
    return (static_cast<UINT64>(Word) & Mask()) != 0;
  }

private:
  // A field known where it is used (a named register field) is worked out in place, down to a mask and a shift; a
  // field taken from a table at run time goes through one shared function instead.
  [[gnu::always_inline]] constexpr bool Known() const {
    return std::is_constant_evaluated() || (__builtin_constant_p(High) && __builtin_constant_p(Low));
  }
  [[gnu::noinline]] constexpr UINT64 GetAny(UINT64 Word) const { return (Word & Mask()) >> Low; }
  [[gnu::noinline]] constexpr UINT64 SetAny(UINT64 Word, UINT64 Value) const {
    return (Word & ~Mask()) | ((Value << Low) & Mask());
  }
  // Words of 32 bits or fewer, with the field inside the low 32 bits, are worked on in 32 bits: the same result,
  // and far less code on a 32-bit processor.
  template <class T>
  [[gnu::always_inline]] constexpr bool Narrow() const {
    return sizeof(T) <= sizeof(UINT32) && High < 32;
  }
  [[gnu::always_inline]] constexpr UINT32 Mask32() const { return (~0U >> (31 - High)) & (~0U << Low); }
};

/// A pointer stored in 32 bits, for the fixed layouts that 32-bit firmware shares with its 64-bit host build.
/// The host build keeps such objects below 4 GB.
template <class T>
struct Ptr32 {
  UINT32 Address;

  Ptr32() = default;
  Ptr32(T *Pointer) : Address(static_cast<UINT32>(reinterpret_cast<UINTN>(Pointer))) {
    ASSERT(reinterpret_cast<UINTN>(Pointer) <= MAX_UINT32);
  }

  T       *Get() const { return reinterpret_cast<T *>(static_cast<UINTN>(Address)); }
  T       *operator->() const { return Get(); }
  T       &operator*() const { return *Get(); }
  explicit operator bool() const { return Address != 0; }
};
static_assert(sizeof(Ptr32<int>) == 4);

/// A read-only view of outside bytes that never reads past its end.
class ByteSpan {
public:
  constexpr ByteSpan() = default;
  constexpr ByteSpan(const UINT8 *Bytes, UINTN Size) : mBytes(Bytes), mSize(Bytes != nullptr ? Size : 0) {}
  ByteSpan(const VOID *Bytes, UINTN Size) : ByteSpan(static_cast<const UINT8 *>(Bytes), Size) {}

  constexpr const UINT8 *Data() const { return mBytes; }
  constexpr UINTN        Size() const { return mSize; }
  constexpr bool         Empty() const { return mSize == 0; }
  constexpr UINT8        operator[](UINTN Index) const { return Index < mSize ? mBytes[Index] : 0; }

  /// The part from Offset on, Count bytes at most; empty when Offset lies beyond the end.
  constexpr ByteSpan Sub(UINTN Offset, UINTN Count = ~UINTN{0}) const {
    if (Offset >= mSize) {
      return {};
    }
    UINTN Left = mSize - Offset;
    return {mBytes + Offset, Count < Left ? Count : Left};
  }
  /// True when Count bytes from Offset lie inside the span.
  constexpr bool Holds(UINTN Offset, UINTN Count) const { return Offset <= mSize && Count <= mSize - Offset; }

  /// A little-endian value at Offset, or false when it does not fit.
  template <class T>
  bool Read(UINTN Offset, T &Value) const {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!Holds(Offset, sizeof(T))) {
      return false;
    }
    CopyMem(&Value, mBytes + Offset, sizeof(T));
    return true;
  }

private:
  const UINT8 *mBytes = nullptr;
  UINTN        mSize  = 0;
};

/// The number of elements of a C array.
template <class T, UINTN N>
constexpr UINTN CountOf(const T (&)[N]) {
  return N;
}

} // namespace Qz
