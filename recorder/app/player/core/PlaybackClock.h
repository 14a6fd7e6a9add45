// The player's clock: the archive time being shown, the speed and whether it
// runs. Its time moves with the steady counter of the clock it is given
// (times the speed), so tests move a manual clock instead of waiting; it
// stops by itself at its end (the end of the chosen day).
//
// Positions are whole milliseconds since 1899-12-30, local time (see
// common/DateTime.h), so the arithmetic is exact.
//
// One thread (the player window's); owns nothing, borrows the clock.
#pragma once

#include <array>
#include <cstdint>

#include "common/Clock.h"

namespace norvista::player {

enum class TPlaySpeed { Quarter, Half, Normal, Double, Four, Eight, Sixteen };
inline constexpr std::array<TPlaySpeed, 7> kPlaySpeeds = {TPlaySpeed::Quarter, TPlaySpeed::Half, TPlaySpeed::Normal,
                                                          TPlaySpeed::Double,  TPlaySpeed::Four, TPlaySpeed::Eight,
                                                          TPlaySpeed::Sixteen};
// The speed in quarters of real time (1/4x is 1, 16x is 64).
int SpeedQuarters(TPlaySpeed speed);
// As the user reads it: "1/4x", "1/2x", "1x", ... "16x".
const char* SpeedText(TPlaySpeed speed);

class TPlaybackClock {
 public:
  explicit TPlaybackClock(const TClock& clock) : m_clock(clock) {}

  // Where the clock stands now; a running clock that reached its end is
  // stopped there.
  std::int64_t PositionMs();
  void Seek(std::int64_t ms);

  bool Playing() const { return m_playing; }
  // Starting at or past the end does nothing.
  void Play();
  void Pause();

  TPlaySpeed Speed() const { return m_speed; }
  void SetSpeed(TPlaySpeed speed);

  // The position the clock does not run past (it stops there); 0: none.
  void SetEndMs(std::int64_t ms);
  std::int64_t EndMs() const { return m_endMs; }

 private:
  // Moves the anchor to now, so a change of speed or a pause applies from
  // here on.
  void Reanchor();

  const TClock& m_clock;
  std::int64_t m_anchorMs = 0;    // the position at m_anchorTick
  std::int64_t m_anchorTick = 0;  // the clock's steady counter then
  std::int64_t m_endMs = 0;
  TPlaySpeed m_speed = TPlaySpeed::Normal;
  bool m_playing = false;
};

}  // namespace norvista::player
