#include "recorder/media/Sei.h"

#include <cstring>

namespace norvista::media {

namespace {

// A message's type or size: as many 0xFF bytes as 255 fits, then the rest.
void AppendSeiNumber(std::string& out, std::size_t value) {
  while (value >= 255) {
    out += '\xFF';
    value -= 255;
  }
  out += static_cast<char>(value);
}

// The RBSP with an emulation-prevention byte (03) put in after each two zero
// bytes that a byte of 00..03 follows.
void AppendEscaped(std::string& out, std::string_view rbsp) {
  int zeros = 0;
  for (const char c : rbsp) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (zeros >= 2 && byte <= 3) {
      out += '\x03';
      zeros = 0;
    }
    out += c;
    zeros = byte == 0 ? zeros + 1 : 0;
  }
}

// Reads a message's type or size at `pos`; false when the bytes end first.
// Bounded by the input: each step eats a byte.
bool ReadSeiNumber(const std::string& rbsp, std::size_t& pos, std::size_t& value) {
  value = 0;
  while (pos < rbsp.size()) {
    const auto byte = static_cast<std::uint8_t>(rbsp[pos++]);
    value += byte;
    if (byte != 0xFF) return true;
  }
  return false;
}

}  // namespace

std::string BuildRecorderSei(TCodec codec, std::string_view text) {
  if (!IsVideo(codec)) return {};
  std::string rbsp;
  rbsp.reserve(text.size() + 32);
  AppendSeiNumber(rbsp, kSeiUserDataUnregistered);
  AppendSeiNumber(rbsp, kRecorderSeiUuid.size() + text.size());
  rbsp.append(reinterpret_cast<const char*>(kRecorderSeiUuid.data()), kRecorderSeiUuid.size());
  rbsp.append(text);
  rbsp += '\x80';  // rbsp_stop_one_bit and alignment

  std::string nal("\x00\x00\x00\x01", 4);
  if (codec == TCodec::H264) {
    nal += static_cast<char>(kH264Sei);  // nal_ref_idc 0
  } else {
    nal += static_cast<char>(kH265PrefixSei << 1);  // layer id 0
    nal += '\x01';                                  // temporal id 0, plus one
  }
  nal.reserve(nal.size() + rbsp.size() + rbsp.size() / 64 + 4);
  AppendEscaped(nal, rbsp);
  return nal;
}

bool ParseRecorderSei(TCodec codec, const TNalUnit& nal, std::string& text) {
  if (!IsVideo(codec) || nal.data == nullptr) return false;
  const int type = NalType(codec, nal);
  if (type != (codec == TCodec::H264 ? kH264Sei : kH265PrefixSei)) return false;
  const std::size_t header = codec == TCodec::H264 ? 1 : 2;
  if (nal.size < header) return false;

  // The payload without its emulation-prevention bytes.
  std::string rbsp;
  rbsp.reserve(nal.size - header);
  int zeros = 0;
  for (std::size_t i = header; i < nal.size; ++i) {
    const std::uint8_t byte = nal.data[i];
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    rbsp += static_cast<char>(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }

  std::size_t pos = 0;
  std::size_t payloadType = 0;
  std::size_t payloadSize = 0;
  if (!ReadSeiNumber(rbsp, pos, payloadType) || !ReadSeiNumber(rbsp, pos, payloadSize)) return false;
  if (payloadType != kSeiUserDataUnregistered || payloadSize < kRecorderSeiUuid.size() ||
      payloadSize > rbsp.size() - pos)
    return false;
  // Compared as bytes: a char of the text is signed here.
  if (std::memcmp(kRecorderSeiUuid.data(), rbsp.data() + pos, kRecorderSeiUuid.size()) != 0) return false;
  text.assign(rbsp, pos + kRecorderSeiUuid.size(), payloadSize - kRecorderSeiUuid.size());
  return true;
}

}  // namespace norvista::media
