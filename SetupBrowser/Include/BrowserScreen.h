// The browser's screen: the back buffer and its pick image, the skin, the fixed 1024 x 768 layout (tab strip,
// client area, scroll bar, back arrow, help line), the form view with its scrolling, presentation through the
// graphics output protocol, and the 80 x 25 mirror that takes the screen's place on a text console.
#pragma once

#include "TextLabel.h"

struct FormSetRecord;

/// A point of the 1024 x 768 design, from the top-left corner. Blits take (Row, Column) = (Y, X).
struct ScreenPoint {
  INT32 X;
  INT32 Y;
};

struct ScreenRect {
  INT32  X;
  INT32  Y;
  UINT32 Width;
  UINT32 Height;
};

/// A colour pair: text and its ground.
struct ColourPair {
  UINT32 Foreground;
  UINT32 Background;
};

struct ScreenPanel {
  ScreenRect  Rect;
  FramePieces Frame;      ///< empty in this skin: no frame is drawn
  UiImage     Background; ///< the composed screen under the panel, restored before every redraw
  ColourPair  Colours[3];
};

/// The client panel's pairs; statements render in these.
enum ClientColour : UINT8 { ClientNormalText = 0, ClientValueBox = 1, ClientHighlighted = 2 };
/// The tab panel's pairs.
enum TabColour : UINT8 { TabNormal = 0, TabHover = 1, TabCurrent = 2 };

typedef EFI_STATUS (*WidgetHandler)();

/// One clickable element of the screen.
struct ScreenWidget {
  UiImage       Images[4]; ///< normal, a second image, hover, and the image shown while the widget is hidden
  UiImage       Pick;
  UINT32        PickId;
  WidgetHandler OnClick;
  INT32         X;
  INT32         Y;
};
enum WidgetImage : UINT8 { WidgetNormal = 0, WidgetSecond = 1, WidgetHover = 2, WidgetHidden = 3 };

struct TabWidget {
  INT32          X;
  INT32          Y;
  FormSetRecord *FormSet;
  UiImage        Normal;
  UiImage        Current;
  UiImage        Hover;
  UiImage        Spare;
  UiImage        Pick;
  UINT32         PickId;
};

/// What the screen needs to know of one tab: its form set and the set's title in the current language.
struct TabSource {
  FormSetRecord *FormSet;
  const CHAR16  *Title;
};

/// What the session gives the screen when it is built, and again after a language change. The screen keeps the
/// pointers: the tab array and the texts must live as long as the screen shows them.
struct ScreenSetup {
  const TabSource *Tabs;
  UINT16           TabCount;
  const CHAR16    *HelpCaption; ///< the help button's caption (a browser string)
  WidgetHandler    ShowGeneralHelp;
  WidgetHandler    GoToFirstForm;
};

/// What the form view shows of the current form; the form-set model fills it from its records.
struct FormView {
  const UiImage *Image; ///< graphics: the laid-out form, as wide as the client area
  const UiImage *Pick;  ///< its pick values
  const CHAR16  *Rows;  ///< text mode: RowCount rows of TextFormColumns cells
  const UINT64  *RowAttributes;
  UINT32         RowCount;
  BOOLEAN        IsFirstForm; ///< the first form of its form set shows no back arrow
  UINT32         StatementCount;
  /// The top, height and selectability of statement Index (pixels, or rows in text mode); FALSE when there is
  /// no such statement.
  BOOLEAN (*Statement)(const VOID *Form, UINT32 Index, UINT32 *Top, UINT32 *Height, BOOLEAN *Selectable);
  const VOID *Form;
};

/// The scroll state of the form view; the main loop reads and writes it.
struct ScrollState {
  UINT32  ScrollOffset; ///< pixels, or rows in text mode
  UINT32  ScrollStep;
  UINT32  SelectedIndex; ///< NoSelection when nothing is selected
  BOOLEAN FollowSelection;
  BOOLEAN DragDirectionDown;
  UINT64  DragRemainder; ///< thousandths of a pixel
};
constexpr UINT32 NoSelection       = 0xFFFF;
constexpr UINT32 DefaultScrollStep = 40;

/// The pointer's cursor, drawn into the presented frame only; the pointer code keeps it up to date.
struct ScreenCursor {
  const UiImage *Image;
  UINT32         X;
  UINT32         Y;
  BOOLEAN        Hidden;
};

constexpr UINT32 TextRows        = 25;
constexpr UINT32 TextColumns     = 80;
constexpr UINT32 TextFormColumns = 78;
constexpr UINT32 TextFormRows    = 20;

/// The text console's picture: 25 rows of 80 cells and a NUL, one attribute per row.
struct TextConsoleMirror {
  CHAR16 Cells[TextRows][TextColumns + 1];
  UINTN  Attributes[TextRows];
};

struct BrowserScreen {
  UiImage Screen;           ///< the back buffer, sized to the graphics mode
  UiImage PickScreen;       ///< the pick value of what is drawn at each pixel, 0 where nothing can be picked
  UiImage Background;       ///< the background picture at the screen's size
  UiImage DialogBackground; ///< the background with the dialog band in white

  ScreenPanel Client;
  ScreenPanel Tabs;
  UINT8       TabLayout;
  UINT16      TabCount;
  TabWidget  *TabWidgets;

  ScreenWidget HelpButton;
  ScreenWidget ScrollUp;
  ScreenWidget ScrollDown;
  ScreenWidget Back;
  ScreenWidget Accept;
  ScreenWidget Cancel;
  ScreenWidget TrackAbove;
  ScreenWidget Thumb;
  ScreenWidget TrackBelow;

  UiImage    ButtonCaps[3]; ///< grey, accent and dark blue button ends
  ColourPair ButtonTextColours[3];

  FramePieces RefArrow;
  FramePieces RefArrowHighlighted;
  FramePieces UpTriangle;
  FramePieces DownTriangle;
  FramePieces CheckBoxOff;
  FramePieces CheckBoxOn;

  UiImage AccentBlock; ///< only its height is used: the tab height
  UiImage InputFrame;
  UiImage ProgressOn;
  UiImage ProgressOff;
  UiImage HelpIconGrey;
  UiImage HelpIconBlue;
  UiImage HelpIconInverse;
  UiImage ScrollBarBackground;
  UiImage TrackBackground;
  UiImage ThumbRow;

  /// The images the frame pieces above point at: for each REF arrow its arrow, its last rows and its underline;
  /// the two triangles and the two check boxes.
  UiImage RefPieces[2][3];
  UiImage TrianglePieces[2];
  UiImage CheckBoxPieces[2];

  ScrollState  Scroll;
  FormView     View; ///< the form drawn last, for the scroll steps
  ScreenCursor Cursor;

  UiImage Front[2]; ///< the presented frames, alternately
  UINT8   FrontIndex;
  BOOLEAN Flushing; ///< set while a frame is presented, so that the pointer does not draw the cursor meanwhile

  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop;
  TextConsoleMirror             Mirror;
  ScreenSetup                   Setup;
};

/// The screen, once BuildScreen has made it.
extern BrowserScreen *gScreen;

// The fixed layout of the design.
constexpr ScreenRect ClientRect{118, 185, 754, 462};
constexpr ScreenRect TabPanelRect{10, 1, 1022, 109};
constexpr UINT32     TabHeight   = 41;
constexpr UINT32     TabLeft     = 110;
constexpr UINT32     TabSpacing  = 5;
constexpr UINT32     TrackTop    = 202;
constexpr UINT32     TrackHeight = 429;
constexpr UINT32     ThumbColumn = 880;
constexpr UINT32     ThumbWidth  = 17;
constexpr UINT32     ScrollBarX  = 873;

// Pick-value flags (the low byte of a pick value; the id is in the upper 24 bits).
constexpr UINT32 PickTab       = 0x01;
constexpr UINT32 PickHover     = 0x02;
constexpr UINT32 PickClick     = 0x04;
constexpr UINT32 PickHelp      = 0x08;
constexpr UINT32 PickDrag      = 0x10;
constexpr UINT32 PickStatement = 0x20;
constexpr UINT32 PickTabKind   = 0x40;
constexpr UINT32 PickWidget    = 0x80;

/// Registers Object in the pointer's pick map and returns its id (1 to 0xFFFFFF); the pointer code provides it.
UINT32 AllocatePickId(VOID *Object);

EFI_STATUS BuildScreen(const ScreenSetup *Setup);
/// Composes everything of the screen that does not need the display, for a screen of Height x Width.
EFI_STATUS BuildScreenImages(BrowserScreen *Screen, UINT32 Height, UINT32 Width, const ScreenSetup *Setup);
EFI_STATUS BuildTabTitleImages(const ScreenSetup *Setup);
EFI_STATUS SetGopMode1024x768();

EFI_STATUS FlushScreen(BOOLEAN DrawCursor, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer, UINTN SourceX, UINTN SourceY,
                       UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);
/// Presents the whole back buffer (or the mirror, in text mode).
EFI_STATUS PresentScreen(BOOLEAN DrawCursor);

EFI_STATUS RenderFormView(const FormView *View, UINT32 ScrollOffset);
EFI_STATUS RenderTabStrip(const FormSetRecord *Current, const FormSetRecord *Hover);
EFI_STATUS DrawFilledBand(UiImage *Target, UiImage *Band, const UINT32 *Colour, UINT32 Column, UINT32 Top,
                          UINT32 Bottom);
/// Kind 1: the blue icon into the selected image; 2: the blue icon into the highlighted image; otherwise the grey
/// icon into the normal image; vertically centred on CentreRow. A non-zero PickValue marks the icon's rectangle.
EFI_STATUS DrawStatementHelpIcon(StatementImages *Images, const CHAR16 *HelpText, UINT32 Kind, UINT32 PickValue,
                                 UINT32 Column, UINT32 CentreRow);
EFI_STATUS ComposeFramedImage(const FramePieces *Frame, const ScreenRect *Rect);
/// Out = a button 23 rows high and at least 80 wide: Cap (one of ButtonCaps) at both ends, the cap's middle
/// column stretched between them and Caption centred on it at body size, inside a 1-pixel transparent margin.
EFI_STATUS BuildButtonImage(UiImage *Out, const UiImage *Cap, const CHAR16 *Caption, const ColourPair &Colours);
EFI_STATUS CreatePickImage(ScreenWidget *Widget);

EFI_STATUS ScrollUpStep();
EFI_STATUS ScrollDownStep();
/// The thumb's handler while it is dragged by Movement pixels (negative: up).
EFI_STATUS ScrollBarThumbDrag(INT32 Movement);
/// The thumb widget's OnClick: a drag by the pointer's last vertical movement.
EFI_STATUS ScrollBarThumbDragStep();
/// The pointer's last vertical movement, for the thumb; the pointer code keeps it.
extern INT32 gPointerMovementY;

// Text mode.
VOID InitialiseTextMirror(TextConsoleMirror *Mirror);
/// Writes Text into row Row of the mirror from Column on, cut at the row's end (and at Limit cells).
VOID WriteMirrorText(TextConsoleMirror *Mirror, UINT32 Row, UINT32 Column, const CHAR16 *Text,
                     UINT32 Limit = TextColumns);
/// Makes a row 80 spaces.
VOID       ClearMirrorRow(TextConsoleMirror *Mirror, UINT32 Row);
EFI_STATUS PresentTextMirror(const TextConsoleMirror *Mirror);
