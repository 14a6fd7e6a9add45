#include "common/Codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace norvista {

namespace {

// One converter per direction and thread, opened on first use.
class TIconv {
 public:
  TIconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~TIconv() {
    if (Valid()) iconv_close(m_cd);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Bytes of the UTF-8 sequence at the start of `s` that iconv refused: the lead
// byte and the continuation bytes that follow it, as many as it announces.
size_t Utf8Skip(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  const size_t want = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  size_t n = 1;
  while (n < want && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Converts with iconv; a sequence iconv refuses is replaced by `replacement`
// and skipped (`skip` tells how many input bytes it covers).
template <typename SkipFn>
std::string Convert(TIconv& conv, std::string_view in, std::string_view replacement, SkipFn skip) {
  std::string out;
  out.reserve(in.size() * 2);
  if (!conv.Valid()) {
    for (unsigned char c : in) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  }
  iconv(conv.Get(), nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[4096];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t rc = iconv(conv.Get(), &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, dst);
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a sequence cut short at the end).
    out.append(replacement);
    const size_t n = std::min(srcLeft, skip(std::string_view(src, srcLeft)));
    src += n;
    srcLeft -= n;
    iconv(conv.Get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view cp1251) {
  if (IsAscii(cp1251)) return std::string(cp1251);
  thread_local TIconv conv("UTF-8", "CP1251");
  return Convert(conv, cp1251, "\xEF\xBF\xBD", [](std::string_view) -> size_t { return 1; });
}

std::string Utf8ToCp1251(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  thread_local TIconv conv("CP1251", "UTF-8");
  return Convert(conv, utf8, "?", Utf8Skip);
}

}  // namespace norvista
