// gBS, gST and gImageHandle for host tests: a protocol database with handles, protocol-notify registrations and
// event signalling at task priority levels, timers that record their setting (a test runs their notifications),
// ConnectController recording and the pool. Services that no test needs yet are left NULL: calling one stops the
// test with a crash report that names it.
#include "Host.h"
#include "HostInternal.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>

namespace {

// Compares all 16 bytes, so two GUIDs held at different addresses still match. The lookups below
// rely on that, because callers pass their own copies.
bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  return std::memcmp(&Left, &Right, sizeof(EFI_GUID)) == 0;
}

struct ProtocolEntry {
  EFI_GUID                                         Guid;
  void                                            *Interface;
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Opens = {}; ///< every open but a test, until closed
};

struct HandleRecord {
  std::vector<ProtocolEntry> Protocols;
  bool                       Alive = true;
};

// Pending is a flag and not a counter: signalling an event twice before Dispatch reaches it gives
// one notification. Group is set only by CreateEventEx and makes SignalEvent reach the other open
// members too.
struct EventRecord {
  Qz::Host::Boot::EventInfo Info;
  bool                      Pending = false;
  std::optional<EFI_GUID>   Group;
};

// NewInterfaces and NewHandles run in parallel: the same index in both describes one installation.
// Code that adds to or removes from one must do the same to the other.
struct RegistrationRecord {
  EFI_GUID               Guid;
  EventRecord           *Event;
  std::deque<void *>     NewInterfaces; ///< installed since the registration, not yet returned by LocateProtocol
  std::deque<EFI_HANDLE> NewHandles;
};

// Everything a test can change through the services, so that replacing this one object resets it
// all. Events and Registrations are lists for the same reason as Handles: the EFI_EVENT and the
// registration key given to callers are addresses of elements, which a vector would move as it
// grows.
struct Database {
  std::list<HandleRecord>                  Handles; // stable addresses: a handle is the address of its record
  std::list<EventRecord>                   Events;
  std::list<RegistrationRecord>            Registrations;
  std::vector<Qz::Host::Boot::ConnectCall> Connected;
  std::map<EFI_HANDLE, EFI_STATUS>         ConnectResults;
  std::map<std::string, std::pair<unsigned, EFI_STATUS>> Faults; ///< calls to let through first, then the failure
  // The current task priority level. Dispatch runs only events whose level is strictly above it.
  EFI_TPL                                                Tpl = TPL_APPLICATION;
};

std::unique_ptr<Database> gDb = std::make_unique<Database>();

// Tells a service whether a test has asked this call to fail. With Skip 2 the first two calls
// count down and go on normally, the third gets the status, and the fourth is normal again because
// the entry is gone.
std::optional<EFI_STATUS> TakeFault(const char *Service) {
  auto Found = gDb->Faults.find(Service);
  if (Found == gDb->Faults.end()) {
    return std::nullopt;
  }
  auto &[Skip, Status] = Found->second;
  if (Skip > 0) {
    Skip--;
    return std::nullopt;
  }
  // Status is a reference into the map entry, so it must be copied before the entry is erased.
  EFI_STATUS Result = Status;
  gDb->Faults.erase(Found);
  return Result;
}

// Turns a caller's handle into its record. The handle is only compared with known addresses and
// not dereferenced, so a null, stale or foreign value yields nullptr, which the services answer
// with EFI_INVALID_PARAMETER.
HandleRecord *Record(EFI_HANDLE Handle) {
  for (auto &Entry : gDb->Handles) {
    if (&Entry == Handle && Entry.Alive) {
      return &Entry;
    }
  }
  return nullptr;
}

// The result points into the Protocols vector: adding or removing a protocol on the same handle
// invalidates it.
ProtocolEntry *Find(HandleRecord &Handle, const EFI_GUID &Guid) {
  for (auto &Entry : Handle.Protocols) {
    if (SameGuid(Entry.Guid, Guid)) {
      return &Entry;
    }
  }
  return nullptr;
}

// Works like Record: the event is compared by address only. Closed events stay in the list, so a
// second CloseEvent, or a signal after closing, is recognised and refused.
EventRecord *EventOf(EFI_EVENT Event) {
  for (auto &Entry : gDb->Events) {
    if (&Entry == Event && !Entry.Info.Closed) {
      return &Entry;
    }
  }
  return nullptr;
}

/// Runs the notification functions of signalled events whose level is above the current one, highest first,
/// each at its own level, as the firmware does when the level drops.
void Dispatch() {
  // The search restarts after each notification, because that function may signal, create or close
  // events. With events pending at TPL_CALLBACK and TPL_NOTIFY while the level is TPL_APPLICATION,
  // the TPL_NOTIFY one runs first.
  for (;;) {
    EventRecord *Next = nullptr;
    for (auto &Entry : gDb->Events) {
      // Of several events at the same level the one created first wins, since a later one must
      // have a strictly higher level to replace it.
      if (Entry.Pending && !Entry.Info.Closed && Entry.Info.Tpl > gDb->Tpl &&
          (Next == nullptr || Entry.Info.Tpl > Next->Info.Tpl)) {
        Next = &Entry;
      }
    }
    if (Next == nullptr) {
      return;
    }
    // Cleared before the call, so that a function which signals its own event again is queued for
    // another run. Clearing it afterwards would lose that signal.
    Next->Pending = false;
    EFI_TPL Saved = gDb->Tpl;
    // While the function runs, the level is its own. A service it calls may enter Dispatch again,
    // but that nested run picks only events of a still higher level.
    gDb->Tpl      = Next->Info.Tpl;
    Next->Info.Notified++;
    Next->Info.Notify(Next, Next->Info.Context);
    gDb->Tpl = Saved;
  }
}

// Only marks the event; the caller must run Dispatch afterwards. An event without
// EVT_NOTIFY_SIGNAL or without a function is left unmarked, so signalling it has no effect.
void Signal(EventRecord &Event) {
  if ((Event.Info.Type & EVT_NOTIFY_SIGNAL) != 0 && Event.Info.Notify != nullptr) {
    Event.Pending = true;
  }
}

// Queues the new interface with each matching registration and marks its event. No notification
// runs inside this loop: one could register or close events and so change the list being walked.
// Callers run Dispatch once their own changes are complete.
void NotifyInstalled(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface) {
  for (auto &Registration : gDb->Registrations) {
    if (SameGuid(Registration.Guid, Guid) && !Registration.Event->Info.Closed) {
      Registration.NewInterfaces.push_back(Interface);
      Registration.NewHandles.push_back(Handle);
      Signal(*Registration.Event);
    }
  }
}

// Takes an interface that is being removed or replaced out of the queues, so that a notification
// function that runs later is not handed it by LocateProtocol.
void ForgetInterface(EFI_HANDLE Handle, void *Interface) {
  for (auto &Registration : gDb->Registrations) {
    // The index advances only when nothing was erased. If entries 0 and 1 both match, erasing 0
    // moves the other one down to 0, where the next pass finds it.
    for (size_t Index = 0; Index < Registration.NewHandles.size();) {
      if (Registration.NewHandles[Index] == Handle && Registration.NewInterfaces[Index] == Interface) {
        Registration.NewHandles.erase(Registration.NewHandles.begin() + static_cast<long>(Index));
        Registration.NewInterfaces.erase(Registration.NewInterfaces.begin() + static_cast<long>(Index));
      } else {
        Index++;
      }
    }
  }
}

// --- Services --------------------------------------------------------------------------------------------------

EFI_TPL EFIAPI RaiseTpl(IN EFI_TPL NewTpl) {
  // Raising the level cannot make another event eligible, so no Dispatch is needed here. A level
  // below the current one fails the test, but is still set.
  EFI_TPL Old = gDb->Tpl;
  EXPECT_GE(NewTpl, Old) << "RaiseTPL below the current level";
  gDb->Tpl = NewTpl;
  return Old;
}

// Events signalled while the level was raised get their notifications here, before the call
// returns. Code under test must therefore expect its callbacks to run inside RestoreTPL.
VOID EFIAPI RestoreTpl(IN EFI_TPL OldTpl) {
  EXPECT_LE(OldTpl, gDb->Tpl) << "RestoreTPL above the current level";
  gDb->Tpl = OldTpl;
  Dispatch();
}

// A fault set for AllocatePool affects only this service. LocateHandleBuffer,
// OpenProtocolInformation and ProtocolsPerHandle take their arrays directly from PoolAllocate and
// do not use it up.
EFI_STATUS EFIAPI BsAllocatePool(IN EFI_MEMORY_TYPE, IN UINTN Size, OUT VOID **Buffer) {
  if (auto Fault = TakeFault("AllocatePool")) {
    return *Fault;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = Qz::Host::PoolAllocate(Size);
  return *Buffer != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// A pointer that PoolFree does not accept fails the test as well as the call, so the mistake shows
// even when the caller ignores the status.
EFI_STATUS EFIAPI BsFreePool(IN VOID *Buffer) {
  if (!Qz::Host::PoolFree(Buffer)) {
    ADD_FAILURE() << "gBS->FreePool of " << Buffer << ", which is not a live pool allocation";
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CreateEventEx(IN UINT32 Type, IN EFI_TPL Tpl, IN EFI_EVENT_NOTIFY Notify OPTIONAL,
                                IN CONST VOID *Context OPTIONAL, IN CONST EFI_GUID *Group OPTIONAL,
                                OUT EFI_EVENT *Event) {
  if (Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An event with a notification needs a function and one of the two levels TPL_CALLBACK and
  // TPL_NOTIFY. Without either notify flag, as for a plain timer event, neither the function nor
  // the level is checked.
  if ((Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0 &&
      (Notify == nullptr || (Tpl != TPL_CALLBACK && Tpl != TPL_NOTIFY))) {
    return EFI_INVALID_PARAMETER;
  }
  auto &Record = gDb->Events.emplace_back();
  Record.Info  = {Type, Tpl, Notify, const_cast<void *>(Context), false, 0};
  if (Group != nullptr) {
    Record.Group = *Group;
  }
  *Event = &Record;
  return EFI_SUCCESS;
}

// The fault is checked here and not in CreateEventEx, so FailNext("CreateEvent") leaves direct
// calls of CreateEventEx alone.
EFI_STATUS EFIAPI CreateEvent(IN UINT32 Type, IN EFI_TPL Tpl, IN EFI_EVENT_NOTIFY Notify OPTIONAL,
                              IN VOID *Context OPTIONAL, OUT EFI_EVENT *Event) {
  if (auto Fault = TakeFault("CreateEvent")) {
    return *Fault;
  }
  return CreateEventEx(Type, Tpl, Notify, Context, nullptr, Event);
}

EFI_STATUS EFIAPI SignalEvent(IN EFI_EVENT Event) {
  EventRecord *Record = EventOf(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A grouped event signals every open member of its group, itself included. All members are
  // marked before Dispatch starts, so they run in order of level and not in order of creation.
  if (Record->Group) {
    for (auto &Member : gDb->Events) {
      if (Member.Group && SameGuid(*Member.Group, *Record->Group) && !Member.Info.Closed) {
        Signal(Member);
      }
    }
  } else {
    Signal(*Record);
  }
  // At a raised level an event that is not above it stays pending, and its function runs when
  // RestoreTPL lowers the level far enough.
  Dispatch();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CloseEvent(IN EFI_EVENT Event) {
  EventRecord *Record = EventOf(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The record is kept and only marked closed. Dispatch may still be working with it when a
  // notification function closes its own event, and Events() goes on reporting it.
  Record->Info.Closed = true;
  Record->Pending     = false;
  // The registrations made with this event go too, so their keys are no longer recognised by
  // LocateProtocol or LocateHandle.
  gDb->Registrations.remove_if([&](const RegistrationRecord &Entry) { return Entry.Event == Record; });
  return EFI_SUCCESS;
}

// Stores the setting and starts nothing: no time passes here, so the event is not signalled by its
// timer. The event must have been created with EVT_TIMER; TimerRelative is the highest of the
// three delay types.
EFI_STATUS EFIAPI SetTimer(IN EFI_EVENT Event, IN EFI_TIMER_DELAY Type, IN UINT64 TriggerTime) {
  if (auto Fault = TakeFault("SetTimer")) {
    return *Fault;
  }
  EventRecord *Record = EventOf(Event);
  if (Record == nullptr || (Record->Info.Type & EVT_TIMER) == 0 || Type > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  Record->Info.Timer       = Type;
  Record->Info.TriggerTime = TriggerTime;
  return EFI_SUCCESS;
}

// Adds one protocol to a handle, or to a new handle when *Handle is null. The arguments are
// checked before a record is created, so a refused call leaves the database unchanged. A handle
// can carry each GUID only once.
EFI_STATUS EFIAPI InstallProtocolInterface(IN OUT EFI_HANDLE *Handle, IN EFI_GUID *Protocol,
                                           IN EFI_INTERFACE_TYPE InterfaceType, IN VOID *Interface) {
  if (auto Fault = TakeFault("InstallProtocolInterface")) {
    return *Fault;
  }
  if (Handle == nullptr || Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *Target = nullptr;
  if (*Handle == nullptr) {
    Target = &gDb->Handles.emplace_back();
  } else {
    Target = Record(*Handle);
    if (Target == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (Find(*Target, *Protocol) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Target->Protocols.push_back({*Protocol, Interface});
  *Handle = Target;
  // The protocol is in the database and *Handle is set before any notification runs, because the
  // function may look up the new interface or read the caller's handle variable.
  NotifyInstalled(Target, *Protocol, Interface);
  Dispatch();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UninstallProtocolInterface(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, IN VOID *Interface) {
  if (auto Fault = TakeFault("UninstallProtocolInterface")) {
    return *Fault;
  }
  HandleRecord *Target = Record(Handle);
  if (Target == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry *Entry = Find(*Target, *Protocol);
  // The interface must be the one installed: the right GUID with another pointer removes nothing.
  if (Entry == nullptr || Entry->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  // Must come before the erase, which moves later entries and leaves Entry no longer pointing to
  // the removed protocol.
  ForgetInterface(Handle, Interface);
  Target->Protocols.erase(Target->Protocols.begin() + (Entry - Target->Protocols.data()));
  if (Target->Protocols.empty()) {
    Target->Alive = false; // the handle is gone; its record stays so that stale handles are recognised
  }
  return EFI_SUCCESS;
}

// Swaps the interface in place, so the entry keeps its list of opens. Registrations are notified
// as for a new installation, even when the old and new pointers are equal.
EFI_STATUS EFIAPI ReinstallProtocolInterface(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, IN VOID *OldInterface,
                                             IN VOID *NewInterface) {
  HandleRecord *Target = Record(Handle);
  if (Target == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry *Entry = Find(*Target, *Protocol);
  if (Entry == nullptr || Entry->Interface != OldInterface) {
    return EFI_NOT_FOUND;
  }
  // The old interface leaves the queues before the new one enters them. With equal pointers, the
  // other order would drop the new entry as well.
  ForgetInterface(Handle, OldInterface);
  Entry->Interface = NewInterface;
  NotifyInstalled(Handle, *Protocol, NewInterface);
  Dispatch();
  return EFI_SUCCESS;
}

// Installs GUID and interface pairs up to a null GUID, all or none. With *Handle null the first
// pair creates the handle and the others join it.
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(IN OUT EFI_HANDLE *Handle, ...) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The pairs are collected first because the argument list can be read only forwards, while
  // undoing a failure needs the earlier pairs again.
  std::vector<ProtocolEntry> Pairs;
  VA_LIST                    Marker;
  VA_START(Marker, Handle);
  for (;;) {
    EFI_GUID *Guid = VA_ARG(Marker, EFI_GUID *);
    if (Guid == nullptr) {
      break;
    }
    Pairs.push_back({*Guid, VA_ARG(Marker, VOID *)});
  }
  VA_END(Marker);
  EFI_HANDLE Original = *Handle;
  for (size_t Index = 0; Index < Pairs.size(); Index++) {
    EFI_STATUS Status =
        InstallProtocolInterface(Handle, &Pairs[Index].Guid, EFI_NATIVE_INTERFACE, Pairs[Index].Interface);
    if (EFI_ERROR(Status)) {
      // Index stands at the pair that failed, and the decrement in the condition skips it. A
      // failure at index 2 removes pair 1 and then pair 0. FailNext("InstallProtocolInterface",
      // ..., 1) reaches this path at the second pair.
      while (Index-- > 0) {
        UninstallProtocolInterface(*Handle, &Pairs[Index].Guid, Pairs[Index].Interface);
      }
      *Handle = Original;
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// A pair that fails does not stop the loop; the pairs after it are still removed. Whatever the
// single failure was, such as EFI_NOT_FOUND, the caller sees EFI_INVALID_PARAMETER.
EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(IN EFI_HANDLE Handle, ...) {
  VA_LIST Marker;
  VA_START(Marker, Handle);
  EFI_STATUS Result = EFI_SUCCESS;
  for (;;) {
    EFI_GUID *Guid = VA_ARG(Marker, EFI_GUID *);
    if (Guid == nullptr) {
      break;
    }
    VOID      *Interface = VA_ARG(Marker, VOID *);
    EFI_STATUS Status    = UninstallProtocolInterface(Handle, Guid, Interface);
    if (EFI_ERROR(Status)) {
      Result = EFI_INVALID_PARAMETER;
    }
  }
  VA_END(Marker);
  return Result;
}

EFI_STATUS EFIAPI HandleProtocol(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, OUT VOID **Interface) {
  if (auto Fault = TakeFault("HandleProtocol")) {
    return *Fault;
  }
  HandleRecord *Target = Record(Handle);
  if (Target == nullptr || Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry *Entry = Find(*Target, *Protocol);
  if (Entry == nullptr) {
    *Interface = nullptr;
    return EFI_UNSUPPORTED;
  }
  *Interface = Entry->Interface;
  return EFI_SUCCESS;
}

// Looks up the interface and records who opened it, for OpenProtocolInformation to report. Only a
// test open may pass a null Interface. If the handle lacks the protocol, *Interface becomes null
// and nothing is recorded.
EFI_STATUS EFIAPI OpenProtocol(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, OUT VOID **Interface OPTIONAL,
                               IN EFI_HANDLE Agent, IN EFI_HANDLE Controller, IN UINT32 Attributes) {
  if (auto Fault = TakeFault("OpenProtocol")) {
    return *Fault;
  }
  HandleRecord *Target = Record(Handle);
  if (Target == nullptr || Protocol == nullptr ||
      (Interface == nullptr && Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL)) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry *Entry = Find(*Target, *Protocol);
  if (Interface != nullptr) {
    *Interface = Entry != nullptr ? Entry->Interface : nullptr;
  }
  if (Entry != nullptr && Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    // Each open gets an entry of its own with a count of 1; repeated opens by the same agent are
    // not merged. Agent and Controller are stored unchecked.
    Entry->Opens.push_back({Agent, Controller, Attributes, 1});
  }
  return Entry != nullptr ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI CloseProtocol(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, IN EFI_HANDLE Agent,
                                IN EFI_HANDLE Controller) {
  HandleRecord *Target = Record(Handle);
  if (Target == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry *Entry = Find(*Target, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto &Opens = Entry->Opens;
  // Removes every open of this agent and controller pair, so one close ends several opens.
  // EFI_NOT_FOUND means the pair had none.
  auto  Left  = std::remove_if(Opens.begin(), Opens.end(), [&](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Open) {
    return Open.AgentHandle == Agent && Open.ControllerHandle == Controller;
  });
  if (Left == Opens.end()) {
    return EFI_NOT_FOUND;
  }
  Opens.erase(Left, Opens.end());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenProtocolInformation(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                          OUT EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                          OUT UINTN                                *EntryCount) {
  HandleRecord *Target = Record(Handle);
  if (Target == nullptr || Protocol == nullptr || EntryBuffer == nullptr || EntryCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry *Entry = Find(*Target, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Space for at least one entry is requested, so a protocol without opens still yields a real
  // buffer that the caller can free; the count then says 0.
  size_t Size  = std::max<size_t>(Entry->Opens.size(), 1) * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY);
  auto  *Array = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(Qz::Host::PoolAllocate(Size));
  if (Array == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::copy(Entry->Opens.begin(), Entry->Opens.end(), Array);
  *EntryBuffer = Array;
  *EntryCount  = Entry->Opens.size();
  return EFI_SUCCESS;
}

// The queues start empty: interfaces installed earlier are not reported through the registration.
// The key returned is the address of the record and stays valid until the event is closed.
EFI_STATUS EFIAPI RegisterProtocolNotify(IN EFI_GUID *Protocol, IN EFI_EVENT Event, OUT VOID **Registration) {
  if (auto Fault = TakeFault("RegisterProtocolNotify")) {
    return *Fault;
  }
  EventRecord *Record = EventOf(Event);
  if (Protocol == nullptr || Record == nullptr || Registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto &Entry   = gDb->Registrations.emplace_back();
  Entry.Guid    = *Protocol;
  Entry.Event   = Record;
  *Registration = &Entry;
  return EFI_SUCCESS;
}

RegistrationRecord *RegistrationOf(void *Key) {
  for (auto &Entry : gDb->Registrations) {
    if (&Entry == Key) {
      return &Entry;
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI LocateHandle(IN EFI_LOCATE_SEARCH_TYPE SearchType, IN EFI_GUID *Protocol OPTIONAL,
                               IN VOID *SearchKey OPTIONAL, IN OUT UINTN *BufferSize, OUT EFI_HANDLE *Buffer) {
  if (auto Fault = TakeFault("LocateHandle")) {
    return *Fault;
  }
  if (BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Found;
  switch (SearchType) {
    case AllHandles:
      for (auto &Entry : gDb->Handles) {
        if (Entry.Alive) {
          Found.push_back(&Entry);
        }
      }
      break;
    case ByProtocol:
      if (Protocol == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      for (auto &Entry : gDb->Handles) {
        if (Entry.Alive && Find(Entry, *Protocol) != nullptr) {
          Found.push_back(&Entry);
        }
      }
      break;
    case ByRegisterNotify: {
      RegistrationRecord *Registration = RegistrationOf(SearchKey);
      if (Registration == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      if (!Registration->NewHandles.empty()) {
        Found.push_back(Registration->NewHandles.front());
        Registration->NewHandles.pop_front();
        Registration->NewInterfaces.pop_front();
      }
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  // Sizes are in bytes: two handles of 8 bytes each need 16. The size is checked before Buffer, so
  // a caller may ask for it with a size of 0 and a null buffer.
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::copy(Found.begin(), Found.end(), Buffer);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

// Asks LocateHandle for the size, allocates, then asks again for the handles. The caller owns the
// array and returns it with FreePool. After the argument checks both outputs are cleared, so a
// failure leaves a count of 0 and a null buffer.
EFI_STATUS EFIAPI LocateHandleBuffer(IN EFI_LOCATE_SEARCH_TYPE SearchType, IN EFI_GUID *Protocol OPTIONAL,
                                     IN VOID *SearchKey OPTIONAL, OUT UINTN *NoHandles, OUT EFI_HANDLE **Buffer) {
  if (auto Fault = TakeFault("LocateHandleBuffer")) {
    return *Fault;
  }
  if (NoHandles == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NoHandles        = 0;
  *Buffer           = nullptr;
  UINTN      Size   = 0;
  // This call is expected to answer EFI_BUFFER_TOO_SMALL, which here means that there is something
  // to return. A fault set for LocateHandle also strikes here, or with a Skip of 1 in the second
  // call below.
  EFI_STATUS Status = LocateHandle(SearchType, Protocol, SearchKey, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  auto *Handles = static_cast<EFI_HANDLE *>(Qz::Host::PoolAllocate(Size));
  if (Handles == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = LocateHandle(SearchType, Protocol, SearchKey, &Size, Handles);
  if (EFI_ERROR(Status)) {
    Qz::Host::PoolFree(Handles);
    return Status;
  }
  *NoHandles = Size / sizeof(EFI_HANDLE);
  *Buffer    = Handles;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateProtocol(IN EFI_GUID *Protocol, IN VOID *Registration OPTIONAL, OUT VOID **Interface) {
  if (auto Fault = TakeFault("LocateProtocol")) {
    return *Fault;
  }
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  // With a registration key each interface is handed out once, oldest first, until EFI_NOT_FOUND.
  // A notification function can therefore loop until then. Protocol must not be null, but it does
  // not take part in this search.
  if (Registration != nullptr) {
    RegistrationRecord *Entry = RegistrationOf(Registration);
    if (Entry == nullptr || Entry->NewInterfaces.empty()) {
      return EFI_NOT_FOUND;
    }
    *Interface = Entry->NewInterfaces.front();
    Entry->NewInterfaces.pop_front();
    Entry->NewHandles.pop_front();
    return EFI_SUCCESS;
  }
  // Without a key the first live handle in order of creation decides, and repeated calls give the
  // same interface.
  for (auto &Handle : gDb->Handles) {
    if (!Handle.Alive) {
      continue;
    }
    if (ProtocolEntry *Entry = Find(Handle, *Protocol)) {
      *Interface = Entry->Interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI ProtocolsPerHandle(IN EFI_HANDLE Handle, OUT EFI_GUID ***ProtocolBuffer,
                                     OUT UINTN *ProtocolBufferCount) {
  HandleRecord *Target = Record(Handle);
  if (Target == nullptr || ProtocolBuffer == nullptr || ProtocolBufferCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The caller frees the array but not the GUIDs, which remain part of the handle's record. A live
  // handle has at least one protocol, so the size is not zero.
  auto *Guids = static_cast<EFI_GUID **>(Qz::Host::PoolAllocate(Target->Protocols.size() * sizeof(EFI_GUID *)));
  if (Guids == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (size_t Index = 0; Index < Target->Protocols.size(); Index++) {
    Guids[Index] = &Target->Protocols[Index].Guid;
  }
  *ProtocolBuffer      = Guids;
  *ProtocolBufferCount = Target->Protocols.size();
  return EFI_SUCCESS;
}

/// The node boundaries of a device path's first instance, end node excluded: offsets of each node's end.
std::vector<size_t> NodeEnds(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  std::vector<size_t> Ends;
  auto               *Bytes  = reinterpret_cast<const UINT8 *>(Path);
  size_t              Offset = 0;
  // Stops at any end node, whatever its subtype, which limits the result to the first instance.
  // Nodes of 12 and 6 bytes give the ends 12 and 18.
  while (Bytes[Offset] != END_DEVICE_PATH_TYPE) {
    // Bytes 2 and 3 hold the node length, low byte first, and the length includes the 4-byte
    // header.
    size_t Length = Bytes[Offset + 2] | (Bytes[Offset + 3] << 8);
    // A length below the header size cannot be a node. With a length of 0 the offset would stand
    // still and the loop would not end.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    Offset += Length;
    Ends.push_back(Offset);
  }
  return Ends;
}

/// The handle with Protocol whose device path covers the most whole nodes at the start of *DevicePath, as the
/// firmware finds it; *DevicePath moves past the covered nodes.
EFI_STATUS EFIAPI LocateDevicePath(IN EFI_GUID *Protocol, IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                   OUT EFI_HANDLE *Device) {
  if (auto Fault = TakeFault("LocateDevicePath")) {
    return *Fault;
  }
  if (Protocol == nullptr || DevicePath == nullptr || *DevicePath == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<size_t> Wanted = NodeEnds(*DevicePath);
  EFI_HANDLE          Best   = nullptr;
  size_t              Length = 0;
  for (auto &Entry : gDb->Handles) {
    // A candidate must be alive and carry both a device path and the requested protocol.
    ProtocolEntry *Path = Entry.Alive ? Find(Entry, gEfiDevicePathProtocolGuid) : nullptr;
    if (Path == nullptr || Path->Interface == nullptr || Find(Entry, *Protocol) == nullptr) {
      continue;
    }
    std::vector<size_t> Own        = NodeEnds(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path->Interface));
    size_t              Size       = Own.empty() ? 0 : Own.back();
    // The candidate's path must end where a node of the wanted path ends. This rules out
    // half-covered nodes and keeps the memcmp below within the wanted path. A path of only an end
    // node has size 0 and matches anything, but any longer match replaces it.
    bool                OnBoundary = Size == 0 || std::find(Wanted.begin(), Wanted.end(), Size) != Wanted.end();
    // With wanted ends 12, 18 and 24, a handle covering 18 bytes beats one covering 12, and
    // *DevicePath then moves on by 18 to the third node. Equal sizes keep the handle created
    // first.
    if (OnBoundary && (Best == nullptr || Size > Length) && std::memcmp(Path->Interface, *DevicePath, Size) == 0) {
      Best   = &Entry;
      Length = Size;
    }
  }
  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Device     = Best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(*DevicePath) + Length);
  return EFI_SUCCESS;
}

// Connects no driver: it notes the call and returns the result the test has set, or EFI_SUCCESS.
// The driver list and remaining path are ignored. Calls with a failing result are recorded too,
// but those with an unknown handle are not.
EFI_STATUS EFIAPI ConnectController(IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE *, IN EFI_DEVICE_PATH_PROTOCOL *,
                                    IN BOOLEAN    Recursive) {
  if (Record(ControllerHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  gDb->Connected.push_back({ControllerHandle, Recursive != FALSE});
  auto Result = gDb->ConnectResults.find(ControllerHandle);
  return Result != gDb->ConnectResults.end() ? Result->second : EFI_SUCCESS;
}

EFI_STATUS EFIAPI DisconnectController(IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE, IN EFI_HANDLE) {
  return Record(ControllerHandle) != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// Returns at once, so code that waits between attempts does not slow the tests down.
EFI_STATUS EFIAPI Stall(IN UINTN) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetWatchdogTimer(IN UINTN, IN UINT64, IN UINTN, IN CHAR16 *) {
  return EFI_SUCCESS;
}

// Uses memmove because the UEFI CopyMem service allows the two buffers to overlap.
VOID EFIAPI BsCopyMem(IN VOID *Destination, IN VOID *Source, IN UINTN Length) {
  std::memmove(Destination, Source, Length);
}

// The service takes the size before the value and memset takes them the other way round.
VOID EFIAPI BsSetMem(IN VOID *Buffer, IN UINTN Size, IN UINT8 Value) {
  std::memset(Buffer, Value, Size);
}

// Builds the table by value, so it serves both the first initialisation and each reset. A new
// service has to be entered here to be reachable through gBS.
EFI_BOOT_SERVICES MakeBootServices() {
  EFI_BOOT_SERVICES Services{};
  Services.Hdr.Signature                       = EFI_BOOT_SERVICES_SIGNATURE;
  Services.Hdr.Revision                        = EFI_2_70_SYSTEM_TABLE_REVISION;
  Services.Hdr.HeaderSize                      = sizeof(EFI_BOOT_SERVICES);
  Services.RaiseTPL                            = RaiseTpl;
  Services.RestoreTPL                          = RestoreTpl;
  Services.AllocatePool                        = BsAllocatePool;
  Services.FreePool                            = BsFreePool;
  Services.CreateEvent                         = CreateEvent;
  Services.CreateEventEx                       = CreateEventEx;
  Services.SignalEvent                         = SignalEvent;
  Services.CloseEvent                          = CloseEvent;
  Services.SetTimer                            = SetTimer;
  Services.InstallProtocolInterface            = InstallProtocolInterface;
  Services.ReinstallProtocolInterface          = ReinstallProtocolInterface;
  Services.UninstallProtocolInterface          = UninstallProtocolInterface;
  Services.InstallMultipleProtocolInterfaces   = InstallMultipleProtocolInterfaces;
  Services.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
  Services.HandleProtocol                      = HandleProtocol;
  Services.OpenProtocol                        = OpenProtocol;
  Services.CloseProtocol                       = CloseProtocol;
  Services.OpenProtocolInformation             = OpenProtocolInformation;
  Services.RegisterProtocolNotify              = RegisterProtocolNotify;
  Services.LocateHandle                        = LocateHandle;
  Services.LocateHandleBuffer                  = LocateHandleBuffer;
  Services.LocateProtocol                      = LocateProtocol;
  Services.LocateDevicePath                    = LocateDevicePath;
  Services.ProtocolsPerHandle                  = ProtocolsPerHandle;
  Services.ConnectController                   = ConnectController;
  Services.DisconnectController                = DisconnectController;
  Services.Stall                               = Stall;
  Services.SetWatchdogTimer                    = SetWatchdogTimer;
  Services.CopyMem                             = BsCopyMem;
  Services.SetMem                              = BsSetMem;
  return Services;
}

EFI_BOOT_SERVICES mBootServices = MakeBootServices();
// Stays empty until ResetBootServices fills it, so gST->BootServices is null before the first
// reset.
EFI_SYSTEM_TABLE  mSystemTable{};
// Lives outside the database, so Record does not find it. It can still be named as the agent in
// OpenProtocol, which does not look agents up.
HandleRecord      mImageHandle;

} // namespace

extern "C" {
EFI_BOOT_SERVICES *gBS          = &mBootServices;
EFI_SYSTEM_TABLE  *gST          = &mSystemTable;
EFI_HANDLE         gImageHandle = &mImageHandle;
}

namespace Qz::Host {

// Starts a test from an empty database at TPL_APPLICATION. Both tables are overwritten in place,
// so gBS and gST keep their values, and a service pointer that a test replaced is restored.
// Handles, events and keys obtained earlier must not be used afterwards.
void ResetBootServices() {
  gDb                          = std::make_unique<Database>();
  mBootServices                = MakeBootServices();
  mSystemTable                 = {};
  mSystemTable.Hdr.Signature   = EFI_SYSTEM_TABLE_SIGNATURE;
  mSystemTable.Hdr.Revision    = EFI_2_70_SYSTEM_TABLE_REVISION;
  mSystemTable.BootServices    = &mBootServices;
  mSystemTable.RuntimeServices = gRT;
}

namespace Boot {

// Goes through gBS, so notifications run before it returns and a fault set for
// InstallProtocolInterface applies here as well. The GUID is copied because the service takes a
// non-const pointer. A null Handle creates a new one, which is returned.
EFI_HANDLE Install(const EFI_GUID &Protocol, void *Interface, EFI_HANDLE Handle) {
  EFI_GUID   Guid   = Protocol;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface);
  EXPECT_EQ(Status, EFI_SUCCESS) << "installing a protocol";
  return Handle;
}

void Uninstall(EFI_HANDLE Handle, const EFI_GUID &Protocol, void *Interface) {
  EFI_GUID Guid = Protocol;
  EXPECT_EQ(gBS->UninstallProtocolInterface(Handle, &Guid, Interface), EFI_SUCCESS) << "uninstalling a protocol";
}

// Service must be spelled as in the TakeFault calls, for example "SetTimer"; any other name has no
// effect. Skip 0 fails the very next call. Each service holds one fault, so a second FailNext for
// it replaces the first.
void FailNext(const std::string &Service, EFI_STATUS Status, unsigned Skip) {
  gDb->Faults[Service] = {Skip, Status};
}

// The reference points into the database and ends with the next ResetBootServices.
const std::vector<ConnectCall> &Connected() {
  return gDb->Connected;
}

// Unlike a fault from FailNext, this result is not used up: it applies to each connect of the
// controller until it is changed or the services are reset.
void SetConnectResult(EFI_HANDLE Controller, EFI_STATUS Status) {
  gDb->ConnectResults[Controller] = Status;
}

// Returns copies in order of creation, closed events included. Counts and timer settings are those
// of this moment, so a test must call it again to see later changes.
std::vector<EventInfo> Events() {
  std::vector<EventInfo> Result;
  for (auto &Entry : gDb->Events) {
    Result.push_back(Entry.Info);
  }
  return Result;
}

// Registrations whose event has been closed are no longer counted, so a test can check that the
// code under test has cleaned up.
size_t Registrations(const EFI_GUID &Protocol) {
  return static_cast<size_t>(
      std::count_if(gDb->Registrations.begin(), gDb->Registrations.end(),
                    [&](const RegistrationRecord &Entry) { return SameGuid(Entry.Guid, Protocol); }));
}

} // namespace Boot
} // namespace Qz::Host
