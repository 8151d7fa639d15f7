// Owned pool memory: a pointer, an array and a CHAR16 string that free themselves with FreePool.
#pragma once

#include <Cpp/Support.h>

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace Qz {

/// Sole owner of one pool allocation holding a T (or of raw bytes, for T = VOID).
template <class T>
class PoolPtr {
public:
  PoolPtr() = default;
  explicit PoolPtr(T *Pointer) : mPointer(Pointer) {}
  PoolPtr(const PoolPtr &)            = delete;
  PoolPtr &operator=(const PoolPtr &) = delete;
  PoolPtr(PoolPtr &&Other) : mPointer(Other.Release()) {}
  PoolPtr &operator=(PoolPtr &&Other) {
    Reset(Other.Release());
    return *this;
  }
  ~PoolPtr() { Reset(); }

  /// A zeroed allocation of Size bytes, never fewer than sizeof(T); empty when the pool is exhausted.
  static PoolPtr Zeroed(UINTN Size = sizeof(T)) {
    if constexpr (!std::is_void_v<T>) {
      Size = Size < sizeof(T) ? sizeof(T) : Size;
    }
    return PoolPtr(static_cast<T *>(AllocateZeroPool(Size)));
  }
  /// A pool copy of Size bytes at Source; a copy shorter than a T is padded with zeroes to a whole T.
  static PoolPtr CopyOf(const VOID *Source, UINTN Size) {
    if constexpr (!std::is_void_v<T>) {
      if (Size < sizeof(T)) {
        PoolPtr Copy = Zeroed();
        if (Copy) {
          CopyMem(Copy.Get(), Source, Size);
        }
        return Copy;
      }
    }
    return PoolPtr(static_cast<T *>(AllocateCopyPool(Size, Source)));
  }

  T       *Get() const { return mPointer; }
  T       *operator->() const { return mPointer; }
  explicit operator bool() const { return mPointer != nullptr; }
  template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
  U &operator*() const {
    return *mPointer;
  }

  /// Gives up ownership: the caller frees the result.
  T *Release() {
    T *Pointer = mPointer;
    mPointer   = nullptr;
    return Pointer;
  }
  void Reset(T *Pointer = nullptr) {
    if (mPointer != nullptr && mPointer != Pointer) {
      FreePool(const_cast<std::remove_const_t<T> *>(mPointer));
    }
    mPointer = Pointer;
  }
  /// For functions that return a pool buffer through a T **: the old contents are freed first.
  T **Receive() {
    Reset();
    return &mPointer;
  }

private:
  T *mPointer = nullptr;
};

/// A pool array of Count elements of a trivially copyable T.
template <class T>
class PoolArray {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  PoolArray() = default;
  PoolArray(T *Elements, UINTN Count) : mElements(Elements), mCount(Elements != nullptr ? Count : 0) {}
  // A moved-from array is empty: its count goes with its elements.
  PoolArray(PoolArray &&Other) : mElements(std::move(Other.mElements)), mCount(std::exchange(Other.mCount, 0)) {}
  PoolArray &operator=(PoolArray &&Other) {
    UINTN Count = std::exchange(Other.mCount, 0);
    mElements   = std::move(Other.mElements);
    mCount      = Count;
    return *this;
  }

  static PoolArray Zeroed(UINTN Count) {
    if (Count == 0 || Count > MAX_UINTN / sizeof(T)) {
      return {};
    }
    return {static_cast<T *>(AllocateZeroPool(Count * sizeof(T))), Count};
  }

  T       *Data() const { return mElements.Get(); }
  UINTN    Count() const { return mCount; }
  UINTN    Bytes() const { return mCount * sizeof(T); }
  bool     Empty() const { return mCount == 0; }
  explicit operator bool() const { return static_cast<bool>(mElements); }
  T       &operator[](UINTN Index) const {
          ASSERT(Index < mCount);
          return mElements.Get()[Index];
  }
  T *begin() const { return mElements.Get(); }
  T *end() const { return mElements.Get() + mCount; }

  T *Release() {
    mCount = 0;
    return mElements.Release();
  }

private:
  PoolPtr<T> mElements;
  UINTN      mCount = 0;
};

/// A NUL-terminated CHAR16 string in pool memory, as HiiGetString and CatSPrint return them.
class PoolString {
public:
  PoolString() = default;
  explicit PoolString(CHAR16 *Text) : mText(Text) {}

  static PoolString CopyOf(const CHAR16 *Text) {
    return PoolString(Text != nullptr ? static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text)) : nullptr);
  }

  CHAR16  *Get() const { return mText.Get(); }
  explicit operator bool() const { return static_cast<bool>(mText); }
  UINTN    Length() const { return mText ? StrLen(mText.Get()) : 0; }
  /// The text, or an empty string when there is none.
  const CHAR16 *Text() const { return mText ? mText.Get() : u""_s; }
  CHAR16       *Release() { return mText.Release(); }
  CHAR16      **Receive() { return mText.Receive(); }

private:
  PoolPtr<CHAR16> mText;
};

} // namespace Qz
