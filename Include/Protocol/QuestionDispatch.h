// The platform's question dispatcher: setup drivers register handlers for question ids, and their form callbacks
// ask the dispatcher which handlers to run for the question the browser reports.
#pragma once

#include <Protocol/HiiConfigAccess.h>

#define QUESTION_DISPATCH_PROTOCOL_GUID                                                                                \
  {                                                                                                                    \
    0xEE63CE96, 0xB809, 0x41D5, {                                                                                      \
      0xAB, 0x97, 0xFC, 0x97, 0x8D, 0xA5, 0x26, 0xF0                                                                   \
    }                                                                                                                  \
  }

#pragma pack(push, 1)

/// What a form callback hands to a question handler: its own arguments, back to back.
typedef struct {
  EFI_HII_CONFIG_ACCESS_PROTOCOL *This;
  UINT64                          Action; ///< an EFI_BROWSER_ACTION
  UINT16                          QuestionId;
  UINT8                           Type;
  EFI_IFR_TYPE_VALUE             *Value;
  EFI_BROWSER_ACTION_REQUEST     *ActionRequest;
} SETUP_QUESTION_CONTEXT;

#pragma pack(pop)

typedef EFI_STATUS(EFIAPI *SETUP_QUESTION_HANDLER)(IN SETUP_QUESTION_CONTEXT *Context);

typedef EFI_STATUS(EFIAPI *QUESTION_DISPATCH_REGISTER)(IN UINT64 QuestionId, IN SETUP_QUESTION_HANDLER Handler);
typedef EFI_STATUS(EFIAPI *QUESTION_DISPATCH_UNREGISTER)(IN UINT64 QuestionId, IN SETUP_QUESTION_HANDLER Handler);

/// The next handler for the question. EFI_SUCCESS: *Handler is the last one; EFI_VOLUME_FULL: more follow, and
/// asking again gives the next; any other status: no handler.
typedef EFI_STATUS(EFIAPI *QUESTION_DISPATCH_GET)(IN UINT64 QuestionId, OUT SETUP_QUESTION_HANDLER *Handler);

typedef struct {
  QUESTION_DISPATCH_REGISTER   RegisterQuestionHandler;
  QUESTION_DISPATCH_UNREGISTER UnregisterQuestionHandler; ///< not used by the setup driver
  QUESTION_DISPATCH_GET        GetQuestionHandler;
} QUESTION_DISPATCH_PROTOCOL;

extern EFI_GUID gQuestionDispatchProtocolGuid;
