// The parameter sets (VPS, SPS, PPS) of an H.264 or H.265 stream, kept so
// that every keyframe a reader hands on decodes by itself.
//
// A camera may send its parameter sets only in the session description (the
// stream's extradata), only in-band before its keyframes, or both, and may
// change them mid-stream (a new resolution): the store keeps the latest one
// of each kind from either source. One parameter set of each kind is kept: a
// camera that uses several PPS ids at once is not served (none seen so far).
//
// Qt-free, no libav; any bytes are safe input (hostile input yields nothing,
// never a read out of bounds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recorder/media/AnnexB.h"
#include "recorder/media/Codec.h"

namespace norvista::media {

class TParameterSets {
 public:
  // Things worth a line in the camera's log, each given once per store (see
  // TakeNotes).
  enum TNote : unsigned { kEmptySps = 1u, kEmptyPps = 2u, kEmptyVps = 4u };

  // Forgets everything (a new session, possibly of another codec).
  void Clear();

  // The stream's extradata: Annex-B (start codes), or the avcC (H.264) /
  // hvcC (H.265) configuration record. True when any parameter set was
  // taken from it.
  bool AddExtradata(TCodec codec, const std::uint8_t* bytes, std::size_t size);
  // The parameter sets an Annex-B access unit carries in-band, if any.
  void AddAccessUnit(TCodec codec, const std::uint8_t* bytes, std::size_t size);
  // One NAL unit (header first, no start code); false when it is not a
  // parameter set of `codec` or was empty (ignored, with a note).
  bool AddNalUnit(TCodec codec, const std::uint8_t* nal, std::size_t size);

  // Every set the codec needs is known: SPS and PPS, and VPS for H.265.
  bool Complete(TCodec codec) const;
  // The latest of each kind, NAL header first; empty when never seen.
  const std::vector<std::uint8_t>& Vps() const { return m_vps; }
  const std::vector<std::uint8_t>& Sps() const { return m_sps; }
  const std::vector<std::uint8_t>& Pps() const { return m_pps; }

  // For a keyframe access unit that lacks any parameter set its codec needs:
  // fills `out` with the stored sets (VPS, SPS, PPS, each behind a four-byte
  // start code) followed by the access unit's own bytes unchanged (an access
  // unit delimiter stays first), and returns true. Returns false, leaving
  // `out` alone, when the unit needs nothing (not a keyframe, or already
  // self-contained) or nothing is stored to give it. All the stored sets go
  // in, not only the missing ones, so a PPS never comes before the SPS it
  // refers to.
  bool PrepareKeyframe(TCodec codec, const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out) const;

  // The notes that came up since the last call and were never given before
  // (a bit set of TNote).
  unsigned TakeNotes();
  static std::string NoteText(TNote note);

 private:
  TCodec m_codec = TCodec::Jpeg;
  std::vector<std::uint8_t> m_vps;
  std::vector<std::uint8_t> m_sps;
  std::vector<std::uint8_t> m_pps;
  unsigned m_notes = 0;
  unsigned m_given = 0;
};

// The picture size an SPS (NAL header first, emulation-prevention bytes still
// in) describes, after its cropping window: e.g. 1920x1080 from a stream
// coded as 1920x1088. False for anything that is not a well-formed SPS of
// `codec` or gives a size outside 1..16384.
bool ParseSpsSize(TCodec codec, const std::uint8_t* sps, std::size_t size, int& width, int& height);

// The bytes of a NAL unit with the emulation-prevention bytes (the 03 of
// 00 00 03) removed, at most `limit` bytes of them.
std::vector<std::uint8_t> RemoveEmulationPrevention(const std::uint8_t* bytes, std::size_t size,
                                                    std::size_t limit = 65'536);

}  // namespace norvista::media
