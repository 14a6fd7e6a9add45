/*
 * Runs the clock from an anchor pair: a position and the steady tick it held then. While playing,
 * the position is the anchor plus the elapsed ticks times the speed. Each change of play, pause,
 * speed or end first reanchors, so time already run is kept at the old rate before the new state
 * applies.
 */
#include "recorder/app/player/core/PlaybackClock.h"

namespace norvista::player {

int SpeedQuarters(TPlaySpeed speed) {
  switch (speed) {
    case TPlaySpeed::Quarter:
      return 1;
    case TPlaySpeed::Half:
      return 2;
    case TPlaySpeed::Normal:
      return 4;
    case TPlaySpeed::Double:
      return 8;
    case TPlaySpeed::Four:
      return 16;
    case TPlaySpeed::Eight:
      return 32;
    case TPlaySpeed::Sixteen:
      return 64;
  }
  // Reached only for a value outside the enumerators; normal speed is the fallback.
  return 4;
}

const char* SpeedText(TPlaySpeed speed) {
  switch (speed) {
    case TPlaySpeed::Quarter:
      return "1/4x";
    case TPlaySpeed::Half:
      return "1/2x";
    case TPlaySpeed::Normal:
      return "1x";
    case TPlaySpeed::Double:
      return "2x";
    case TPlaySpeed::Four:
      return "4x";
    case TPlaySpeed::Eight:
      return "8x";
    case TPlaySpeed::Sixteen:
      return "16x";
  }
  return "1x";
}

std::int64_t TPlaybackClock::PositionMs() {
  if (!m_playing) return m_anchorMs;
  const std::int64_t elapsed = m_clock.TickMs() - m_anchorTick;
  // For example, 1000 ms elapsed at 16x (64 quarters) gives 1000 * 64 / 4 = 16000 ms. Integer
  // division truncates, so 3 ms at 1/4x adds nothing.
  std::int64_t position = m_anchorMs + elapsed * SpeedQuarters(m_speed) / 4;
  // The position is pinned to the end and stored as the anchor, so later calls answer it without
  // reading the clock.
  if (m_endMs > 0 && position >= m_endMs) {
    position = m_endMs;
    m_playing = false;
    m_anchorMs = position;
  }
  return position;
}

void TPlaybackClock::Reanchor() {
  m_anchorMs = PositionMs();
  m_anchorTick = m_clock.TickMs();
}

void TPlaybackClock::Seek(std::int64_t ms) {
  // A running clock stays running from the new position.
  if (m_endMs > 0 && ms > m_endMs) ms = m_endMs;
  m_anchorMs = ms;
  m_anchorTick = m_clock.TickMs();
}

void TPlaybackClock::Play() {
  Reanchor();
  // Reanchoring first means a clock that ran into its end is already stopped and anchored there,
  // so it stays stopped.
  if (m_endMs > 0 && m_anchorMs >= m_endMs) return;
  m_playing = true;
}

void TPlaybackClock::Pause() {
  Reanchor();
  m_playing = false;
}

void TPlaybackClock::SetSpeed(TPlaySpeed speed) {
  Reanchor();
  m_speed = speed;
}

void TPlaybackClock::SetEndMs(std::int64_t ms) {
  Reanchor();
  m_endMs = ms;
  // Lowering the end below the position pulls the anchor back to it.
  if (m_endMs > 0 && m_anchorMs > m_endMs) m_anchorMs = m_endMs;
}

}  // namespace norvista::player
