// The real joystick: the first device SDL finds, read on demand. Only SDL's
// joystick part is started (no video, no audio, no window), once for the
// process by whoever owns this object (the program's main), and stopped
// again when it goes.
//
// Threads: the user-interface thread only (the cameras' one-second timer
// reads it). Owns the open device, if any.
#pragma once

#include "recorder/control/PtzGestures.h"

struct _SDL_Joystick;

namespace norvista {

class TSdlJoystick : public TJoystickSource {
 public:
  TSdlJoystick();
  ~TSdlJoystick() override;
  TSdlJoystick(const TSdlJoystick&) = delete;
  TSdlJoystick& operator=(const TSdlJoystick&) = delete;

  // False when SDL's joystick part could not be started; the object then
  // reports no devices.
  bool Started() const { return m_started; }

  int DeviceCount() override;
  bool Read(TJoystickState& state) override;

 private:
  bool m_started = false;
  _SDL_Joystick* m_device = nullptr;
};

}  // namespace norvista
