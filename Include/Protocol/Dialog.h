// The setup browser's dialog services: information and message boxes, menus with hot keys and a time-out, input
// boxes, the password box and the two-column information box. Every string, list and picture passed in belongs to
// the caller and is only read. Lists are arrays of pointers that end with a NULL pointer.
#pragma once

#define DIALOG_PROTOCOL_GUID                                                                                           \
  {                                                                                                                    \
    0xB8C7206A, 0x9ADC, 0x4D4B, {                                                                                      \
      0x9B, 0x53, 0xCC, 0xAF, 0x64, 0x1A, 0x56, 0x5D                                                                   \
    }                                                                                                                  \
  }

#pragma pack(push, 1)

/// One text line. Colour 0 draws in the default text colour, otherwise it is the pixel (blue, green, red, alpha).
/// TAB characters separate columns.
typedef struct {
  UINT8   Dimmed;
  UINT32  Colour;
  CHAR16 *Text;
} DialogLine;

/// One selectable option; Value is what the dialog returns when it is chosen.
typedef struct {
  CHAR16 *Text;
  UINT64  Value;
} DialogOption;

typedef enum {
  DialogPictureBmp   = 0, ///< Data is a BMP file of Size bytes
  DialogPictureImage = 1, ///< Data is a ready image of the browser
} DialogPictureKind;

typedef enum {
  DialogPictureAbove = 1, ///< above the lines
  DialogPictureBelow = 2, ///< below everything
  DialogPictureLeft  = 3, ///< left of the text, which moves to the right half
  DialogPictureRight = 4, ///< right of the text
} DialogPicturePlacement;

typedef struct {
  UINT32 Kind;
  UINT32 Placement;
  VOID  *Data;
  UINT64 Size;
} DialogPicture;

/// One progress row; a Percent above 100 counts as 100.
typedef struct {
  UINT8   Reserved;
  CHAR16 *Label;
  UINT8   Percent;
} DialogProgressItem;

/// One key that ends an input field; the caller passes the head of a list of them.
typedef struct {
  LIST_ENTRY Link;
  UINT16     ScanCode;
  CHAR16     UnicodeChar;
} ExitKeyNode;

typedef VOID(EFIAPI *INPUT_CHOICE_CHOSEN)(IN UINT64 Value);

/// The drop-down list of an input field; Chosen is called with the Value of the entry the user picks.
typedef struct {
  CHAR16             *Caption;
  DialogOption      **Entries;
  UINT16              Current;
  INPUT_CHOICE_CHOSEN Chosen;
} InputChoices;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(DialogLine) == 13 && sizeof(DialogOption) == 16 && sizeof(DialogPicture) == 24);
static_assert(sizeof(DialogProgressItem) == 10);
static_assert(__builtin_offsetof(ExitKeyNode, ScanCode) == 16 && __builtin_offsetof(ExitKeyNode, UnicodeChar) == 18);
static_assert(__builtin_offsetof(InputChoices, Current) == 16 && __builtin_offsetof(InputChoices, Chosen) == 18);
static_assert(sizeof(InputChoices) == 26);
#endif

/// The value an option dialog reports after Esc, the Esc button or (ShowMessageBoxTimeout) a time-out.
#define DIALOG_VALUE_NONE 0xFFFFFFFFFFFFFFFFULL

typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_INFO_BOX)(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                                 IN DialogProgressItem **Progress);
typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_SYSTEM_INFO_BOX)(IN CHAR16 *Title, IN DialogPicture *Picture,
                                                        IN DialogLine **LinesBefore, IN VOID *Ignored,
                                                        IN DialogLine **LinesAfter);
typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_MESSAGE_BOX_TIMEOUT)(IN CHAR16 *Title, IN DialogPicture *Picture,
                                                            IN DialogLine **Lines, IN DialogOption **Options,
                                                            IN BOOLEAN Vertical, IN UINT16 DefaultIndex,
                                                            OUT UINT64 *Value, IN BOOLEAN ShowCountdown,
                                                            IN UINT8 TimeoutSeconds);
typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_MESSAGE_BOX)(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                                    IN DialogOption **Options, IN BOOLEAN Vertical, IN BOOLEAN Centred,
                                                    IN UINT16 DefaultIndex, OUT UINT64 *Value, IN BOOLEAN ShowCountdown,
                                                    IN UINT8 TimeoutSeconds);
typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_INPUT_BOX)(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                                  IN BOOLEAN Password, IN UINT16 MaxLength, OUT UINT16 *Length,
                                                  OUT CHAR16 **Text);
/// Slot 5 answers EFI_UNSUPPORTED whatever it is given.
typedef EFI_STATUS(EFIAPI *DIALOG_UNSUPPORTED)();
typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_POPUP_LIST)(IN CHAR16 *Title, IN DialogLine **Header, IN DialogLine **LeftColumn,
                                                   IN DialogLine **RightColumn, IN DialogLine **Footer,
                                                   IN UINT32 HeaderPosition, IN UINT32 FooterPosition,
                                                   IN UINT16 ColumnGap);
typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_PASSWORD_BOX)(IN CHAR16 *Title, IN UINT16 MaxLength, OUT UINT16 *Length,
                                                     OUT CHAR16 **Text);
typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_INPUT_BOX_EX)(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                                     IN BOOLEAN Password, IN UINT16 MaxLength,
                                                     IN InputChoices **Choices, OUT UINT16 *Length, OUT CHAR16 **Text);
typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_MENU_BOX)(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                                 IN DialogOption **Options, IN UINT16 *HotKeys, IN BOOLEAN Vertical,
                                                 IN BOOLEAN Centred, IN UINT16 DefaultIndex, OUT UINT64 *Value,
                                                 IN BOOLEAN ShowCountdown, IN UINT8 TimeoutSeconds);
typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_DIALOG)(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                               IN DialogOption **Options, IN UINT16 *HotKeys, IN BOOLEAN Vertical,
                                               IN BOOLEAN Centred, IN UINT16 DefaultIndex, OUT UINT64 *Value,
                                               IN BOOLEAN ShowCountdown, IN UINT8 TimeoutSeconds, IN BOOLEAN EscButton);
typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_INPUT_FIELD)(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                                    IN LIST_ENTRY *ExitKeys, OUT EFI_INPUT_KEY *ExitKey,
                                                    IN BOOLEAN Password, IN UINT16 MaxLength, OUT UINT16 *Length,
                                                    OUT CHAR16 **Text);
typedef EFI_STATUS(EFIAPI *DIALOG_SHOW_INPUT_FIELD_EX)(IN CHAR16 *Title, IN DialogPicture *Picture,
                                                       IN DialogLine **Lines, IN LIST_ENTRY *ExitKeys,
                                                       OUT EFI_INPUT_KEY *ExitKey, IN BOOLEAN Password,
                                                       IN UINT16 MaxLength, IN InputChoices **Choices,
                                                       OUT UINT16 *Length, OUT CHAR16 **Text);

/// The 13 members, in slot order.
typedef struct {
  DIALOG_SHOW_INFO_BOX            ShowInfoBox;
  DIALOG_SHOW_SYSTEM_INFO_BOX     ShowSystemInfoBox;
  DIALOG_SHOW_MESSAGE_BOX_TIMEOUT ShowMessageBoxTimeout;
  DIALOG_SHOW_MESSAGE_BOX         ShowMessageBox;
  DIALOG_SHOW_INPUT_BOX           ShowInputBox;
  DIALOG_UNSUPPORTED              Unsupported;
  DIALOG_SHOW_POPUP_LIST          ShowPopupList;
  DIALOG_SHOW_PASSWORD_BOX        ShowPasswordBox;
  DIALOG_SHOW_INPUT_BOX_EX        ShowInputBoxEx;
  DIALOG_SHOW_MENU_BOX            ShowMenuBox;
  DIALOG_SHOW_DIALOG              ShowDialog;
  DIALOG_SHOW_INPUT_FIELD         ShowInputField;
  DIALOG_SHOW_INPUT_FIELD_EX      ShowInputFieldEx;
} DIALOG_PROTOCOL;

extern EFI_GUID gDialogProtocolGuid;
