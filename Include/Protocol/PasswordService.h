// The platform's password service: it keeps the setup passwords, checks new ones against the password policy and
// stores them. Creating, changing or clearing a password only makes the change pending; CommitPendingChanges
// makes the pending changes permanent (TRUE) or drops them (FALSE). Members take no This.
#pragma once

#define PASSWORD_SERVICE_PROTOCOL_GUID                                                                                 \
  {                                                                                                                    \
    0xDC6FB3A7, 0x45C9, 0x6444, {                                                                                      \
      0xFC, 0xDE, 0x37, 0x9C, 0x56, 0xAD, 0x38, 0x7B                                                                   \
    }                                                                                                                  \
  }

/// The size of the record GetPasswordInfo fills; it starts with the handle the other members take.
#define PASSWORD_INFO_SIZE 188

#pragma pack(push, 1)
typedef struct {
  UINT64 Handle;
  UINT8  Service[PASSWORD_INFO_SIZE - sizeof(UINT64)]; ///< the service's own
} PASSWORD_INFO;
#pragma pack(pop)

/// The attribute word SetPassword is given: every attribute.
#define PASSWORD_ATTRIBUTES_ALL 0xFFFFFFFFU

typedef EFI_STATUS(EFIAPI *PASSWORD_SET)(IN CONST CHAR16 *Name, IN CONST CHAR16 *NewPassword, IN UINT32 *Attributes);
typedef EFI_STATUS(EFIAPI *PASSWORD_CHANGE)(IN UINT64 Handle, IN BOOLEAN Pending, IN CONST CHAR16 *OldPassword,
                                            IN CONST CHAR16 *NewPassword);
typedef BOOLEAN(EFIAPI *PASSWORD_CLEAR)(IN UINT64 Handle);
typedef BOOLEAN(EFIAPI *PASSWORD_VERIFY)(IN UINT64 Handle, IN BOOLEAN Pending, IN VOID *Reserved,
                                         IN CONST CHAR16 *Password, IN UINTN PasswordBytes);
typedef EFI_STATUS(EFIAPI *PASSWORD_GET_INFO)(IN CONST CHAR16 *Name, IN CONST UINT32 *Zero, IN OUT UINTN *InfoSize,
                                              OUT VOID *Info, OUT UINTN *Installed);
/// EFI_SUCCESS or EFI_ALREADY_STARTED: the service can be used.
typedef EFI_STATUS(EFIAPI *PASSWORD_IS_SERVICE_READY)(VOID);
typedef VOID(EFIAPI *PASSWORD_COMMIT_PENDING)(IN BOOLEAN Commit);
typedef EFI_STATUS(EFIAPI *PASSWORD_RESERVED)(VOID);

typedef struct {
  PASSWORD_SET              SetPassword;
  PASSWORD_CHANGE           ChangePassword;
  PASSWORD_CLEAR            ClearPassword;
  PASSWORD_VERIFY           VerifyPassword;
  PASSWORD_RESERVED         Reserved4[3];
  PASSWORD_GET_INFO         GetPasswordInfo;
  PASSWORD_RESERVED         Reserved8[5];
  PASSWORD_IS_SERVICE_READY IsServiceReady;
  PASSWORD_COMMIT_PENDING   CommitPendingChanges;
} PASSWORD_SERVICE_PROTOCOL;

#ifdef __cplusplus
static_assert(sizeof(PASSWORD_INFO) == PASSWORD_INFO_SIZE);
static_assert(__builtin_offsetof(PASSWORD_SERVICE_PROTOCOL, GetPasswordInfo) == 7 * sizeof(VOID *));
static_assert(__builtin_offsetof(PASSWORD_SERVICE_PROTOCOL, IsServiceReady) == 13 * sizeof(VOID *));
static_assert(__builtin_offsetof(PASSWORD_SERVICE_PROTOCOL, CommitPendingChanges) == 14 * sizeof(VOID *));
#endif

extern EFI_GUID gPasswordServiceProtocolGuid;
