// Lets other modules hide, gray or lock statements of the setup pages. The browser asks every provider about every
// statement at each layout; a provider may ask back which form, question and varstore the statement belongs to.
#pragma once

#define FORM_ITEM_CHECK_PROTOCOL_GUID                                                                                  \
  {                                                                                                                    \
    0x7E8095E9, 0x1A22, 0x45E4, {                                                                                      \
      0xB3, 0xE6, 0xDE, 0xE1, 0x4A, 0xD5, 0x8B, 0x23                                                                   \
    }                                                                                                                  \
  }

/// What the browser decided about a statement before asking the provider.
typedef struct {
  BOOLEAN Suppressed;
  BOOLEAN Grayed;
  BOOLEAN Selectable;
} StatementState;

/// Where a statement belongs. VarStoreName is a pool copy that the provider frees; NULL without storage.
typedef struct {
  EFI_HII_HANDLE HiiHandle;
  UINT16         FormSetTitleId;
  UINT16         FormId;
  UINT16         ItemId; ///< the prompt string id; for an option, its text id
  CHAR16        *VarStoreName;
  EFI_GUID       VarStoreGuid;
} StatementInfo;

typedef EFI_STATUS(EFIAPI *STATEMENT_INFO_QUERY)(IN VOID *Statement, OUT StatementInfo *Info);

/// May set Suppressed or Grayed and clear Selectable in State. Statement is only to be handed to Query.
typedef EFI_STATUS(EFIAPI *FORM_ITEM_CHECK)(IN UINT8 OpCode, IN VOID *Statement, IN STATEMENT_INFO_QUERY Query,
                                            IN OUT StatementState *State);

typedef struct {
  FORM_ITEM_CHECK Check;
} FORM_ITEM_CHECK_PROTOCOL;

#ifdef __cplusplus
static_assert(sizeof(StatementState) == 3);
static_assert(sizeof(VOID *) != 8 || sizeof(StatementInfo) == 40);
static_assert(__builtin_offsetof(StatementInfo, FormSetTitleId) == 8 &&
              __builtin_offsetof(StatementInfo, ItemId) == 12 &&
              (sizeof(VOID *) != 8 || (__builtin_offsetof(StatementInfo, VarStoreName) == 16 &&
                                       __builtin_offsetof(StatementInfo, VarStoreGuid) == 24)));
#endif

extern EFI_GUID gFormItemCheckProtocolGuid;
