// Starting and stopping a setup session of the browser, and the two exit confirmations it offers.
#pragma once

#define BROWSER_SESSION_PROTOCOL_GUID                                                                                  \
  {                                                                                                                    \
    0x2880A58C, 0x2560, 0x4794, {                                                                                      \
      0xBD, 0x2A, 0x42, 0x60, 0x9E, 0x28, 0x39, 0x05                                                                   \
    }                                                                                                                  \
  }
#define BROWSER_CONFIRM_PROTOCOL_GUID                                                                                  \
  {                                                                                                                    \
    0x6CA54068, 0x7482, 0x4AD6, {                                                                                      \
      0xA4, 0x57, 0x54, 0x2D, 0x32, 0x7B, 0x48, 0x37                                                                   \
    }                                                                                                                  \
  }

/// Full TRUE loads the form sets and takes over the form browser; FALSE only prepares fonts, strings and the screen.
typedef EFI_STATUS(EFIAPI *BROWSER_START)(IN BOOLEAN Full);
/// Runs the session; it ends in a reset and does not return.
typedef VOID(EFIAPI *BROWSER_RUN)(VOID);
typedef EFI_STATUS(EFIAPI *BROWSER_STOP)(VOID);

typedef struct {
  BROWSER_START BrowserStart;
  BROWSER_RUN   BrowserRun;
  BROWSER_STOP  BrowserStop;
} BROWSER_SESSION_PROTOCOL;

/// TRUE when the browser is to be left.
typedef BOOLEAN(EFIAPI *BROWSER_CONFIRM)(VOID);

typedef struct {
  BROWSER_CONFIRM ConfirmSaveAndExit;
  BROWSER_CONFIRM ConfirmExit;
} BROWSER_CONFIRM_PROTOCOL;

extern EFI_GUID gBrowserSessionProtocolGuid;
extern EFI_GUID gBrowserConfirmProtocolGuid;
