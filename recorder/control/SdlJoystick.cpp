#include "recorder/control/SdlJoystick.h"

#include <SDL.h>

namespace norvista {

TSdlJoystick::TSdlJoystick() {
  // Read the device whichever window has the focus: the cameras decide
  // themselves whether to act on it.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  m_started = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

TSdlJoystick::~TSdlJoystick() {
  if (m_device != nullptr) SDL_JoystickClose(m_device);
  if (m_started) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

int TSdlJoystick::DeviceCount() {
  if (!m_started) return 0;
  // Also notices devices plugged in or out since the last reading.
  SDL_JoystickUpdate();
  const int count = SDL_NumJoysticks();
  return count < 0 ? 0 : count;
}

bool TSdlJoystick::Read(TJoystickState& state) {
  if (!m_started) return false;
  if (m_device != nullptr && !SDL_JoystickGetAttached(m_device)) {
    SDL_JoystickClose(m_device);
    m_device = nullptr;
  }
  if (m_device == nullptr) {
    if (SDL_NumJoysticks() < 1) return false;
    m_device = SDL_JoystickOpen(0);
    if (m_device == nullptr) return false;
  }
  SDL_JoystickUpdate();
  const int axes = SDL_JoystickNumAxes(m_device);
  // A missing axis has an empty range and so counts as centred.
  auto axis = [&](int index) {
    TJoystickAxis a;
    if (index < axes) {
      a.minimum = SDL_JOYSTICK_AXIS_MIN;
      a.maximum = SDL_JOYSTICK_AXIS_MAX;
      a.position = SDL_JoystickGetAxis(m_device, index);
    }
    return a;
  };
  state.x = axis(0);
  state.y = axis(1);
  state.z = axis(2);
  const int buttons = SDL_JoystickNumButtons(m_device);
  state.buttons.assign(static_cast<size_t>(buttons < 0 ? 0 : buttons), false);
  for (int i = 0; i < buttons; ++i) state.buttons[static_cast<size_t>(i)] = SDL_JoystickGetButton(m_device, i) != 0;
  return true;
}

}  // namespace norvista
