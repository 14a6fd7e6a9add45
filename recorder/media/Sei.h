// The recorder's own SEI NAL unit in H.264/H.265 scenes: a "user data
// unregistered" message (payload type 5) whose 16-byte UUID is the recorder's
// own, carrying the same metadata text a JPEG frame carries in its comment
// segment (Windows-1251 "<FrameData>..." with caption, orientation and time).
// Every access unit a video scene stores begins with one (after its access
// unit delimiter), so the data file alone says where each frame starts and
// when it was taken: an index can be rebuilt from it, and players simply
// skip a message they do not know.
//
// Free functions, any thread; any bytes are safe input to the parser.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "recorder/media/AnnexB.h"
#include "recorder/media/Codec.h"

namespace norvista::media {

// Made up once for this recorder; never change it, or the scenes written
// before no longer read back.
inline constexpr std::array<std::uint8_t, 16> kRecorderSeiUuid{0x6E, 0x76, 0x73, 0x63, 0x9A, 0x41, 0x4D, 0x2B,
                                                               0xB7, 0x0E, 0x52, 0xC3, 0x18, 0xF4, 0x65, 0xD9};
// The SEI payload type "user data unregistered".
inline constexpr int kSeiUserDataUnregistered = 5;

// The whole NAL unit in Annex-B form: a four-byte start code, the NAL header
// (H.264 type 6; H.265 prefix SEI, type 39, layer 0, temporal id 1), the
// message's type and size (0xFF runs), the UUID, `text`, the RBSP trailing
// bits, with emulation-prevention bytes put in wherever the content would
// otherwise look like a start code. Empty for JPEG.
std::string BuildRecorderSei(TCodec codec, std::string_view text);

// True when `nal` is an SEI NAL unit whose first message is the recorder's
// (user data unregistered with its UUID); `text` is then the message's text.
// False for any other NAL unit or SEI, and for one cut short.
bool ParseRecorderSei(TCodec codec, const TNalUnit& nal, std::string& text);

}  // namespace norvista::media
