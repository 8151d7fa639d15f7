// Whether the setup browser polls touch devices (mode 1) or only the mouse (any other mode, 2 by convention);
// and the two bytes with which other modules switch pointer input off or ask for a re-scan of item checks.
#pragma once

#define POINTER_MODE_PROTOCOL_GUID                                                                                     \
  {                                                                                                                    \
    0x1759F9A6, 0x8B86, 0x42FB, {                                                                                      \
      0xBC, 0xBF, 0xEA, 0x98, 0x71, 0xBF, 0xAE, 0x49                                                                   \
    }                                                                                                                  \
  }
#define MOUSE_ENABLE_PROTOCOL_GUID                                                                                     \
  {                                                                                                                    \
    0x065D3CA8, 0x80D6, 0x40C9, {                                                                                      \
      0xAA, 0x16, 0x2F, 0x77, 0x51, 0xCC, 0x1D, 0xCA                                                                   \
    }                                                                                                                  \
  }

#define POINTER_MODE_TOUCH 1
#define POINTER_MODE_MOUSE_ONLY 2

typedef EFI_STATUS(EFIAPI *POINTER_MODE_ACCESS)(IN OUT UINT32 *Mode);

typedef struct {
  POINTER_MODE_ACCESS GetPointerMode;
  POINTER_MODE_ACCESS SetPointerMode;
} POINTER_MODE_PROTOCOL;

/// The interface of the mouse-enable protocol.
typedef struct {
  UINT8 PointerEnabled;   ///< 0 stops mouse and touch polling
  UINT8 RescanItemChecks; ///< the browser re-enumerates its item-check providers while this is set
} PointerControlBytes;

extern EFI_GUID gPointerModeProtocolGuid;
extern EFI_GUID gMouseEnableProtocolGuid;
