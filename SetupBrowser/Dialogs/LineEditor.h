// The one line editor behind every text entry of the dialogs: the typed characters in a buffer that is wiped before
// it is freed, the key rules that all input boxes share, and the result handed to the caller.
#pragma once

#include "Dialogs.h"

/// What a key did to the entry.
enum class EntryKey : UINT8 {
  Ignored,  ///< nothing changed
  Changed,  ///< a character was added or removed: draw again
  Finished, ///< Enter
  Aborted,  ///< Esc
  ExitKey,  ///< a key of the caller's exit-key list
};

class LineEditor {
public:
  /// The buffer holds 65,280 characters, of which at most 65,278 (MaxLength when it is not 0) are accepted.
  static constexpr UINT32 BufferChars = 65280;
  static constexpr UINT32 MostChars   = 65278;

  LineEditor(UINT16 MaxLength, BOOLEAN Password);
  ~LineEditor();
  LineEditor(const LineEditor &)            = delete;
  LineEditor &operator=(const LineEditor &) = delete;

  /// FALSE when the buffers could not be allocated.
  bool Ready() const { return mText != nullptr && (!mPassword || mEcho != nullptr); }

  /// Applies the shared key rules. ExitKeys (a list of ExitKeyNode) is consulted only when given; TAB is typed as a
  /// character only when AcceptTab is set.
  EntryKey Apply(const EFI_INPUT_KEY &Key, LIST_ENTRY *ExitKeys, BOOLEAN AcceptTab);

  UINT16        Length() const { return mLength; }
  const CHAR16 *Text() const { return mText; }
  /// What the field shows: the text, or one star per character in password mode.
  const CHAR16 *Shown() const { return mPassword ? mEcho : mText; }
  BOOLEAN       Password() const { return mPassword; }

  /// The result of Enter: *Length characters in a new pool string (NULL when there are none).
  /// EFI_OUT_OF_RESOURCES, with *Length 0 and *Text NULL, when that string cannot be allocated.
  EFI_STATUS Finish(UINT16 *Length, CHAR16 **Text) const;
  /// The result of Esc: *Length 0 and *Text NULL.
  static EFI_STATUS Abort(UINT16 *Length, CHAR16 **Text);

private:
  CHAR16 *mText     = nullptr;
  CHAR16 *mEcho     = nullptr;
  UINT16  mLength   = 0;
  UINT32  mLimit    = MostChars;
  BOOLEAN mPassword = FALSE;
};

/// TRUE when Key is in the list of ExitKeyNode records (scan code and character both equal).
BOOLEAN IsExitKey(LIST_ENTRY *ExitKeys, const EFI_INPUT_KEY &Key);

/// The text-console form of every input box: the information box with the entry on row 10. The caller holds the
/// dialog's scope.
EFI_STATUS TextModeInputBox(CHAR16 *Title, DialogLine **Lines, BOOLEAN Password, UINT16 MaxLength, UINT16 *Length,
                            CHAR16 **Text);
