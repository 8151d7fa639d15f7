// The board identifier: the maker's PCI vendor ID in the high half, the board number in the low half.
#pragma once

#define BOARD_ID_PROTOCOL_GUID                                                                                         \
  {                                                                                                                    \
    0x544FA3A0, 0x47F0, 0x48F9, {                                                                                      \
      0x8B, 0x70, 0xCC, 0x52, 0x73, 0x88, 0xDC, 0x17                                                                   \
    }                                                                                                                  \
  }

typedef struct {
  UINT32 BoardId;
} BOARD_ID_PROTOCOL;

extern EFI_GUID gBoardIdProtocolGuid;
