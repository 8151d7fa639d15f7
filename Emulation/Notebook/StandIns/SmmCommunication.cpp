// Stands in for SMM communication and the two SMM handlers that the setup driver talks to. No SMM is involved: the
// protocol dispatches a message by its header GUID to a handler in this driver. It also publishes the
// communication region table (four one-page descriptors; the first is left to other users).
//
// Platform flags: selector 0 (clear-password jumper supported) answers 1, selector 1 (jumper set) answers 0.
// Factory data: command 0 accepts a feature-byte text of hex digits, blanks and '*' only; commands 1 and 2 store
// the text as FactoryConfig (500 bytes) or BuildId (112 bytes), padded with zeroes.
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

extern "C" {
#include <Guid/FactoryDataVariable.h>
#include <Guid/PiSmmCommunicationRegionTable.h>
#include <Guid/SetupSmmMessages.h>
#include <Protocol/MmCommunication.h>
#include <Protocol/SmmCommunication.h>
}

namespace {

constexpr UINTN RegionEntries     = 4;
constexpr UINTN FactoryConfigSize = 500;
constexpr UINTN BuildIdSize       = 112;
constexpr UINTN HeaderSize        = OFFSET_OF(EFI_MM_COMMUNICATE_HEADER, Data);

bool FeatureByteAccepted(const CHAR16 *Text) {
  for (; *Text != 0; Text++) {
    CHAR16 C = *Text;
    bool   Ok =
        (C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'F') || (C >= u'a' && C <= u'f') || C == u' ' || C == u'*';
    if (!Ok) {
      return false;
    }
  }
  return true;
}

EFI_STATUS StorePadded(const CHAR16 *Name, const CHAR16 *Text, UINTN Size) {
  UINTN TextSize = StrSize(Text);
  if (TextSize > Size) {
    return EFI_BAD_BUFFER_SIZE;
  }
  auto *Buffer = static_cast<UINT8 *>(AllocateZeroPool(Size));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Buffer, Text, TextSize);
  EFI_STATUS Status = gRT->SetVariable(
      const_cast<CHAR16 *>(Name), &gFactoryDataVariableGuid,
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Size, Buffer);
  FreePool(Buffer);
  return Status;
}

void FactoryData(FACTORY_DATA_SMM_REQUEST &Request) {
  const CHAR16 *Text = reinterpret_cast<const CHAR16 *>(static_cast<UINTN>(Request.Data));
  if (Text == nullptr) {
    Request.Status = EFI_INVALID_PARAMETER;
    return;
  }
  switch (Request.Command) {
    case FactoryDataCheckFeatureByte:
      Request.Status = FeatureByteAccepted(Text) ? EFI_SUCCESS : EFI_CRC_ERROR;
      break;
    case FactoryDataStoreFactoryConfig:
      Request.Status = StorePadded(u"FactoryConfig"_s, Text, FactoryConfigSize);
      break;
    case FactoryDataStoreBuildId:
      Request.Status = StorePadded(u"BuildId"_s, Text, BuildIdSize);
      break;
    default:
      Request.Status = EFI_UNSUPPORTED;
      break;
  }
}

EFI_STATUS EFIAPI Communicate(IN CONST EFI_SMM_COMMUNICATION_PROTOCOL *This, IN OUT VOID *Buffer, IN OUT UINTN *Size) {
  if (Buffer == nullptr || Size == nullptr || *Size < HeaderSize) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Header = static_cast<EFI_MM_COMMUNICATE_HEADER *>(Buffer);
  if (Header->MessageLength > *Size - HeaderSize) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (CompareGuid(&Header->HeaderGuid, &gPlatformFlagSmmHandlerGuid) &&
      Header->MessageLength >= sizeof(PLATFORM_FLAG_SMM_MESSAGE)) {
    PLATFORM_FLAG_SMM_MESSAGE Message;
    CopyMem(&Message, Header->Data, sizeof(Message));
    Message.Answer = Message.Selector == PlatformFlagClearPasswordJumperSupport ? 1 : 0;
    CopyMem(Header->Data, &Message, sizeof(Message));
    return EFI_SUCCESS;
  }
  if (CompareGuid(&Header->HeaderGuid, &gFactoryDataSmmHandlerGuid) &&
      Header->MessageLength >= sizeof(FACTORY_DATA_SMM_REQUEST)) {
    FACTORY_DATA_SMM_REQUEST Request;
    CopyMem(&Request, Header->Data, sizeof(Request));
    FactoryData(Request);
    CopyMem(Header->Data, &Request, sizeof(Request));
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_SMM_COMMUNICATION_PROTOCOL mCommunication = {Communicate};

EFI_STATUS PublishRegionTable() {
  UINTN TableSize = sizeof(EDKII_PI_SMM_COMMUNICATION_REGION_TABLE) + RegionEntries * sizeof(EFI_MEMORY_DESCRIPTOR);
  auto *Table     = static_cast<EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *>(AllocateZeroPool(TableSize));
  if (Table == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Table->Version         = EDKII_PI_SMM_COMMUNICATION_REGION_TABLE_VERSION;
  Table->NumberOfEntries = RegionEntries;
  Table->DescriptorSize  = sizeof(EFI_MEMORY_DESCRIPTOR);
  auto *Entries          = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Table + 1);
  for (UINTN Index = 0; Index < RegionEntries; Index++) {
    EFI_PHYSICAL_ADDRESS Page = 0;
    if (EFI_ERROR(gBS->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 1, &Page))) {
      return EFI_OUT_OF_RESOURCES;
    }
    Entries[Index].Type          = EfiConventionalMemory;
    Entries[Index].PhysicalStart = Page;
    Entries[Index].NumberOfPages = 1;
  }
  return gBS->InstallConfigurationTable(&gEdkiiPiSmmCommunicationRegionTableGuid, Table);
}

} // namespace

extern "C" EFI_STATUS EFIAPI SmmCommunicationEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = PublishRegionTable();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiSmmCommunicationProtocolGuid, &mCommunication, nullptr);
}
