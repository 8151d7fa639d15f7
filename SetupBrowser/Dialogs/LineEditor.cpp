// The line editor of the input boxes, and the input box on a text console.
#include "LineEditor.h"

#include "../Include/BrowserInput.h"

LineEditor::LineEditor(UINT16 MaxLength, BOOLEAN Password) : mPassword(Password) {
  mLimit = MaxLength != 0 ? MIN(UINT32{MaxLength}, MostChars) : MostChars;
  mText  = static_cast<CHAR16 *>(AllocateZeroPool(BufferChars * sizeof(CHAR16)));
  if (Password) {
    mEcho = static_cast<CHAR16 *>(AllocateZeroPool(BufferChars * sizeof(CHAR16)));
  }
}

LineEditor::~LineEditor() {
  // What was typed, a password above all, does not stay behind in free pool.
  for (CHAR16 *Buffer : {mText, mEcho}) {
    if (Buffer != nullptr) {
      ZeroMem(Buffer, BufferChars * sizeof(CHAR16));
      FreePool(Buffer);
    }
  }
}

BOOLEAN IsExitKey(LIST_ENTRY *ExitKeys, const EFI_INPUT_KEY &Key) {
  if (ExitKeys == nullptr || ExitKeys->ForwardLink == nullptr) {
    return FALSE;
  }
  for (LIST_ENTRY *Link = ExitKeys->ForwardLink; Link != nullptr && Link != ExitKeys; Link = Link->ForwardLink) {
    auto *Node = BASE_CR(Link, ExitKeyNode, Link);
    if (Node->ScanCode == Key.ScanCode && Node->UnicodeChar == Key.UnicodeChar) {
      return TRUE;
    }
  }
  return FALSE;
}

EntryKey LineEditor::Apply(const EFI_INPUT_KEY &Key, LIST_ENTRY *ExitKeys, BOOLEAN AcceptTab) {
  if (Key.ScanCode == SCAN_NULL && Key.UnicodeChar == EnterChar) {
    return EntryKey::Finished;
  }
  if (Key.ScanCode == EscScanCode) {
    return EntryKey::Aborted;
  }
  if (Key.UnicodeChar == BackspaceChar) {
    if (mLength == 0) {
      return EntryKey::Ignored;
    }
    mLength--;
    mText[mLength] = 0;
    if (mEcho != nullptr) {
      mEcho[mLength] = 0;
    }
    return EntryKey::Changed;
  }
  if (IsExitKey(ExitKeys, Key)) {
    return EntryKey::ExitKey;
  }
  if (Key.UnicodeChar == 0 || (Key.UnicodeChar == TabChar && !AcceptTab) || mLength >= mLimit) {
    return EntryKey::Ignored;
  }
  mText[mLength] = Key.UnicodeChar;
  if (mEcho != nullptr) {
    mEcho[mLength] = L'*';
  }
  mLength++;
  return EntryKey::Changed;
}

EFI_STATUS LineEditor::Finish(UINT16 *Length, CHAR16 **Text) const {
  CHAR16 *Result = nullptr;
  if (mLength != 0) {
    Result = static_cast<CHAR16 *>(AllocateCopyPool((mLength + 1U) * sizeof(CHAR16), mText));
    if (Result == nullptr) {
      Abort(Length, Text); // nothing half-done reaches the caller
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (Length != nullptr) {
    *Length = mLength;
  }
  if (Text != nullptr) {
    *Text = Result;
  } else if (Result != nullptr) {
    ZeroMem(Result, mLength * sizeof(CHAR16));
    FreePool(Result);
  }
  return EFI_SUCCESS;
}

EFI_STATUS LineEditor::Abort(UINT16 *Length, CHAR16 **Text) {
  if (Length != nullptr) {
    *Length = 0;
  }
  if (Text != nullptr) {
    *Text = nullptr;
  }
  return EFI_ABORTED;
}

EFI_STATUS TextModeInputBox(CHAR16 *Title, DialogLine **Lines, BOOLEAN Password, UINT16 MaxLength, UINT16 *Length,
                            CHAR16 **Text) {
  LineEditor Editor(MaxLength, Password); // the caller holds the dialog's scope
  if (!Editor.Ready()) {
    LineEditor::Abort(Length, Text);
    return EFI_OUT_OF_RESOURCES;
  }
  for (;;) {
    // A text longer than the row shows its end, where the typing is.
    UINT16        Shown = MIN(Editor.Length(), static_cast<UINT16>(TextDialogCells));
    TextEntryEcho Echo{Editor.Text() + (Editor.Length() - Shown), Shown, Password};
    DrawTextInfoBox(Title, Lines, nullptr, &Echo);
    InputReport Input{};
    if (EFI_ERROR(WaitForInput(nullptr, nullptr, &Input)) || !Input.HasKey) {
      continue;
    }
    switch (Editor.Apply(Input.Key, nullptr, TRUE)) {
      case EntryKey::Finished:
        return Editor.Finish(Length, Text);
      case EntryKey::Aborted:
        return LineEditor::Abort(Length, Text);
      default:
        break;
    }
  }
}
