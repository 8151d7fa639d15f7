// Requests to the platform's SMM handlers, carried in buffers of the SMM communication region: the platform-flag
// queries and the factory-data checks and stores.
#include "SetupDriver.h"

extern "C" {
#include <Guid/PiSmmCommunicationRegionTable.h>
#include <Protocol/MmCommunication.h>
}

namespace {

constexpr UINTN HeaderSize = OFFSET_OF(EFI_MM_COMMUNICATE_HEADER, Data);
static_assert(HeaderSize == 24, "the payload follows the header at byte 24");
static_assert(sizeof(FACTORY_DATA_SMM_REQUEST) == 24);
static_assert(sizeof(PLATFORM_FLAG_SMM_MESSAGE) == 2);

/// The descriptors that the current request took, to be given back when it is sent.
constexpr UINTN        MaxTaken = 4;
EFI_MEMORY_DESCRIPTOR *mTaken[MaxTaken];
UINTN                  mTakenCount = 0;

EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *RegionTable() {
  VOID *Table = nullptr;
  if (EFI_ERROR(EfiGetSystemConfigurationTable(&gEdkiiPiSmmCommunicationRegionTableGuid, &Table))) {
    return nullptr;
  }
  return static_cast<EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *>(Table);
}

EFI_MEMORY_DESCRIPTOR *Descriptor(EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *Table, UINTN Index) {
  // The descriptors follow the table's header, DescriptorSize bytes apart.
  return reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(reinterpret_cast<UINT8 *>(Table + 1) +
                                                   Index * Table->DescriptorSize);
}

EFI_STATUS LocateSmmCommunication() {
  if (gSmmCommunication != nullptr) {
    return EFI_SUCCESS;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiSmmCommunicationProtocolGuid, nullptr, &Interface)) || Interface == nullptr) {
    return EFI_NOT_FOUND;
  }
  gSmmCommunication = static_cast<EFI_SMM_COMMUNICATION_PROTOCOL *>(Interface);
  return EFI_SUCCESS;
}

EFI_MM_COMMUNICATE_HEADER *NewMessage(const EFI_GUID &Handler, UINTN PayloadSize) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(GetSmmCommunicationBuffer(&Buffer, HeaderSize + PayloadSize))) {
    return nullptr;
  }
  auto *Header = static_cast<EFI_MM_COMMUNICATE_HEADER *>(Buffer);
  CopyGuid(&Header->HeaderGuid, &Handler);
  Header->MessageLength = PayloadSize;
  return Header;
}

} // namespace

EFI_SMM_COMMUNICATION_PROTOCOL *gSmmCommunication = nullptr;

EFI_STATUS GetSmmCommunicationBuffer(OUT VOID **Buffer, IN UINTN Size) {
  if (Buffer == nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *Table = RegionTable();
  if (Table == nullptr || Table->DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR) || mTakenCount == MaxTaken) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The first descriptor is left to its other users.
  for (UINTN Index = 1; Index < Table->NumberOfEntries; Index++) {
    EFI_MEMORY_DESCRIPTOR *Entry = Descriptor(Table, Index);
    if (Entry->Type != EfiConventionalMemory || Entry->NumberOfPages > MAX_UINT64 / EFI_PAGE_SIZE ||
        EFI_PAGES_TO_SIZE(Entry->NumberOfPages) < Size) {
      continue;
    }
    Entry->Type           = EfiReservedMemoryType; // taken
    mTaken[mTakenCount++] = Entry;
    *Buffer               = reinterpret_cast<VOID *>(static_cast<UINTN>(Entry->PhysicalStart));
    ZeroMem(*Buffer, Size);
    return EFI_SUCCESS;
  }
  return EFI_OUT_OF_RESOURCES;
}

VOID ReleaseSmmCommunicationBuffers() {
  for (UINTN Index = 0; Index < mTakenCount; Index++) {
    mTaken[Index]->Type = EfiConventionalMemory;
  }
  mTakenCount = 0;
}

EFI_STATUS SmmCommunicate(IN OUT VOID *Buffer, IN OUT UINTN *Size) {
  if (Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = LocateSmmCommunication();
  if (!EFI_ERROR(Status)) {
    // The outcome travels in the payload; the transport's own status says nothing about it.
    gSmmCommunication->Communicate(gSmmCommunication, Buffer, Size);
  }
  ReleaseSmmCommunicationBuffers();
  return Status;
}

VOID SmmQueryPlatformFlag(IN OUT UINT8 *Message) {
  EFI_MM_COMMUNICATE_HEADER *Header = NewMessage(gPlatformFlagSmmHandlerGuid, sizeof(PLATFORM_FLAG_SMM_MESSAGE));
  if (Header == nullptr) {
    return;
  }
  CopyMem(Header->Data, Message, sizeof(PLATFORM_FLAG_SMM_MESSAGE));
  UINTN Size = HeaderSize + sizeof(PLATFORM_FLAG_SMM_MESSAGE);
  SmmCommunicate(Header, &Size);
  CopyMem(Message, Header->Data, sizeof(PLATFORM_FLAG_SMM_MESSAGE));
}

EFI_STATUS SmmFactoryDataRequest(IN OUT FACTORY_DATA_SMM_REQUEST *Request) {
  if (Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_MM_COMMUNICATE_HEADER *Header = NewMessage(gFactoryDataSmmHandlerGuid, sizeof(FACTORY_DATA_SMM_REQUEST));
  if (Header == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FACTORY_DATA_SMM_REQUEST Payload = *Request;
  if (Request->Data != 0) {
    // The handler reads the text only inside the region; without room for it nothing is sent, since a store
    // without its text would lose it.
    const CHAR16 *Text     = reinterpret_cast<const CHAR16 *>(static_cast<UINTN>(Request->Data));
    UINTN         TextSize = StrSize(Text);
    VOID         *Copy     = nullptr;
    if (EFI_ERROR(GetSmmCommunicationBuffer(&Copy, TextSize))) {
      ReleaseSmmCommunicationBuffers();
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Copy, Text, TextSize);
    Payload.Data = reinterpret_cast<UINTN>(Copy);
  }
  CopyMem(Header->Data, &Payload, sizeof(Payload));
  UINTN Size = HeaderSize + sizeof(Payload);
  SmmCommunicate(Header, &Size);

  FACTORY_DATA_SMM_REQUEST Answer;
  CopyMem(&Answer, Header->Data, sizeof(Answer));
  Request->Status = Answer.Status;
  return Request->Status;
}
