/*
 * Looks up the scene kind table by kind, codec or extension, scanning it in order so the first
 * match wins; unmatched kinds and codecs fall back to JPEG.
 */
#include "recorder/scene/SceneKinds.h"

namespace norvista {

const TSceneKindInfo& SceneKindInfo(TSceneKind kind) {
  for (const TSceneKindInfo& info : kSceneKinds) {
    if (info.kind == kind) return info;
  }
  // An unknown kind gets the first entry, JPEG.
  return kSceneKinds[0];
}

TSceneKind SceneKindFor(TCodec codec) {
  for (const TSceneKindInfo& info : kSceneKinds) {
    if (info.codec == codec) return info.kind;
  }
  return TSceneKind::Jpeg;
}

std::optional<TSceneKind> SceneKindOfDataExtension(std::string_view ext) {
  for (const TSceneKindInfo& info : kSceneKinds) {
    if (info.dataExtension == ext) return info.kind;
  }
  return std::nullopt;
}

bool IsSceneFileExtension(std::string_view ext) {
  for (const TSceneKindInfo& info : kSceneKinds) {
    // ".vidx" matches both video kinds, so it counts once either way.
    if (info.dataExtension == ext || info.indexExtension == ext) return true;
  }
  return false;
}

std::string_view FileExtension(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/c" gives "".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return name.substr(dot);
}

}  // namespace norvista
