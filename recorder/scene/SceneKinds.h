// The kinds of scene the recorder writes, one table for every reader and
// writer of scene files: the scene writer, the scene remover, the archive and
// `norvista-scene`. A kind names its data and index extensions and the size of
// its index records. A file of a kind nobody knows is never deleted by the
// remover and so fills the disk: every new kind goes into this table first.
//
//   kind   data    index   index record
//   JPEG   .dat    .idx    16 bytes: time (double), offset (int64)
//   H.264  .h264   .vidx   24 bytes: time (double), offset (int64),
//   H.265  .h265   .vidx             size (uint32), flags (uint32, bit 0: keyframe)
//
// All numbers little-endian. The two video kinds share the index extension:
// a scene's data file is the one of its base name that exists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "recorder/media/Codec.h"

namespace norvista {

enum class TSceneKind : std::uint8_t { Jpeg = 0, H264 = 1, H265 = 2 };

struct TSceneKindInfo {
  TSceneKind kind;
  TCodec codec;
  std::string_view dataExtension;   // with the dot
  std::string_view indexExtension;  // with the dot
  std::size_t indexRecordSize;
};

inline constexpr std::size_t kJpegIndexRecordSize = 16;
inline constexpr std::size_t kVideoIndexRecordSize = 24;
// Bit 0 of a video index record's flags.
inline constexpr std::uint32_t kVideoRecordKeyframe = 1;

inline constexpr std::array<TSceneKindInfo, 3> kSceneKinds{{
    {TSceneKind::Jpeg, TCodec::Jpeg, ".dat", ".idx", kJpegIndexRecordSize},
    {TSceneKind::H264, TCodec::H264, ".h264", ".vidx", kVideoIndexRecordSize},
    {TSceneKind::H265, TCodec::H265, ".h265", ".vidx", kVideoIndexRecordSize},
}};

const TSceneKindInfo& SceneKindInfo(TSceneKind kind);
TSceneKind SceneKindFor(TCodec codec);
// The kind whose data file has extension `ext` (".h264"); none for another.
std::optional<TSceneKind> SceneKindOfDataExtension(std::string_view ext);
// Whether `ext` is the data or index extension of any kind.
bool IsSceneFileExtension(std::string_view ext);
// The extension of a file name, dot included ("" without one).
std::string_view FileExtension(std::string_view name);

}  // namespace norvista
