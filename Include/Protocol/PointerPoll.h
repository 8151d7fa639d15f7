// Two services of the platform's input drivers that the setup browser calls before it reads its pointer devices,
// so that devices without interrupts can gather their reports. Only the first member of each is called, with the
// interface itself; what it does is up to its producer, and its result is not used.
#pragma once

#define POINTER_POLL_PROTOCOL_GUID                                                                                     \
  {                                                                                                                    \
    0xBBBAA6AF, 0xB6FD, 0x442A, {                                                                                      \
      0xA9, 0xF4, 0xCE, 0x95, 0x6E, 0xDD, 0xC3, 0xBB                                                                   \
    }                                                                                                                  \
  }
#define POINTER_POLL2_PROTOCOL_GUID                                                                                    \
  {                                                                                                                    \
    0x201687BE, 0x94D4, 0x40E3, {                                                                                      \
      0x98, 0x29, 0xB1, 0x49, 0x45, 0x95, 0x32, 0x1D                                                                   \
    }                                                                                                                  \
  }

typedef struct _POINTER_POLL_PROTOCOL POINTER_POLL_PROTOCOL;

typedef EFI_STATUS(EFIAPI *POINTER_POLL)(IN POINTER_POLL_PROTOCOL *This);

/// Both protocols begin with the poll member; the browser uses nothing else of them.
struct _POINTER_POLL_PROTOCOL {
  POINTER_POLL Poll;
};

extern EFI_GUID gPointerPollProtocolGuid;
extern EFI_GUID gPointerPoll2ProtocolGuid;
