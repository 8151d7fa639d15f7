// Pointer devices for host tests: a mouse (EFI_SIMPLE_POINTER_PROTOCOL) and a touch screen
// (EFI_ABSOLUTE_POINTER_PROTOCOL) that report a script of states, one per GetState, and EFI_NOT_READY once the
// script is used up.
#pragma once

#include "Host.h"

extern "C" {
#include <Protocol/AbsolutePointer.h>
#include <Protocol/SimplePointer.h>
}

#include <deque>

namespace Qz::Host {

struct ScriptedMouse {
  EFI_SIMPLE_POINTER_PROTOCOL          Protocol{}; // first, so that the protocol's address is the device's
  EFI_SIMPLE_POINTER_MODE              Mode{};
  std::deque<EFI_SIMPLE_POINTER_STATE> Script;
  unsigned                             Reads  = 0;
  EFI_HANDLE                           Handle = nullptr;

  explicit ScriptedMouse(UINT64 ResolutionX = 8, UINT64 ResolutionY = 8) {
    Mode              = {ResolutionX, ResolutionY, 0, TRUE, TRUE};
    Protocol.GetState = GetState;
    Protocol.Mode     = &Mode;
  }
  ScriptedMouse(const ScriptedMouse &)            = delete;
  ScriptedMouse &operator=(const ScriptedMouse &) = delete;

  EFI_HANDLE Install() { return Handle = Boot::Install(gEfiSimplePointerProtocolGuid, &Protocol); }
  /// Queues a report: movement in counts and the two buttons.
  ScriptedMouse &Report(INT32 X, INT32 Y, bool Left = false, bool Right = false) {
    Script.push_back({X, Y, 0, Left, Right});
    return *this;
  }

private:
  static EFI_STATUS EFIAPI GetState(IN EFI_SIMPLE_POINTER_PROTOCOL *This, OUT EFI_SIMPLE_POINTER_STATE *State) {
    auto *Device = reinterpret_cast<ScriptedMouse *>(This);
    Device->Reads++;
    if (Device->Script.empty()) {
      return EFI_NOT_READY;
    }
    *State = Device->Script.front();
    Device->Script.pop_front();
    return EFI_SUCCESS;
  }
};

struct ScriptedTouch {
  EFI_ABSOLUTE_POINTER_PROTOCOL          Protocol{}; // first, so that the protocol's address is the device's
  EFI_ABSOLUTE_POINTER_MODE              Mode{};
  std::deque<EFI_ABSOLUTE_POINTER_STATE> Script;
  unsigned                               Reads  = 0;
  EFI_HANDLE                             Handle = nullptr;

  ScriptedTouch(UINT64 MinX, UINT64 MaxX, UINT64 MinY, UINT64 MaxY) {
    Mode              = {MinX, MinY, 0, MaxX, MaxY, 0, EFI_ABSP_SupportsAltActive};
    Protocol.GetState = GetState;
    Protocol.Mode     = &Mode;
  }
  ScriptedTouch(const ScriptedTouch &)            = delete;
  ScriptedTouch &operator=(const ScriptedTouch &) = delete;

  EFI_HANDLE Install() { return Handle = Boot::Install(gEfiAbsolutePointerProtocolGuid, &Protocol); }
  /// Queues a report at (X, Y) with the touch (and the alternate button) active or not.
  ScriptedTouch &Report(UINT64 X, UINT64 Y, bool Touching, bool Alternate = false) {
    UINT32 Buttons = (Touching ? EFI_ABSP_TouchActive : 0) | (Alternate ? EFI_ABS_AltActive : 0);
    Script.push_back({X, Y, 0, Buttons});
    return *this;
  }

private:
  static EFI_STATUS EFIAPI GetState(IN EFI_ABSOLUTE_POINTER_PROTOCOL *This, OUT EFI_ABSOLUTE_POINTER_STATE *State) {
    auto *Device = reinterpret_cast<ScriptedTouch *>(This);
    Device->Reads++;
    if (Device->Script.empty()) {
      return EFI_NOT_READY;
    }
    *State = Device->Script.front();
    Device->Script.pop_front();
    return EFI_SUCCESS;
  }
};

} // namespace Qz::Host
