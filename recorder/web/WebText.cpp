/*
 * Turns text into the forms the pages and JSON need (JSON string literals, HTML entities,
 * percent-encoding) and reads what clients send (query strings, cookies, archive times). Each
 * function walks its input once and builds a new string, with no state shared between calls.
 * TimeText writes the 23-character form, which is the longest one ParseTimeText reads, so a
 * written time reads back unchanged.
 */
#include "recorder/web/WebText.h"

#include <cstdio>

namespace norvista::web {

// Only the quote, the backslash, control bytes and '<' are escaped. Bytes from 0x80 up pass
// through, so UTF-8 text stays as it is.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Safe inside a page's script element too.
      case '<':
        out += "\\u003c";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Each character is replaced on its own, so already escaped input is escaped again: "&lt;" becomes
// "&amp;lt;".
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Every byte outside the letters, digits and "-_.~" becomes %XX with uppercase digits, each byte
// of a UTF-8 sequence included. A space (0x20) gives "%20", never '+'.
std::string UrlEncode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += digits[u >> 4];
      out += digits[u & 15];
    }
  }
  return out;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}
}  // namespace

// An empty pair, as in "a=1&&b=2", is skipped, and a key without '=' gets an empty value. A
// repeated key keeps its last value.
std::map<std::string, std::string> ParseQuery(std::string_view query) {
  std::map<std::string, std::string> values;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    if (!pair.empty())
      values[UrlDecode(pair.substr(0, eq))] =
          eq == std::string_view::npos ? std::string() : UrlDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return values;
}

// Leading spaces are dropped from each part. The first part whose name matches exactly, case
// included, wins, and its value is returned undecoded. An absent cookie and an empty one both give
// "".
std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    const auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

std::string TimeText(TDateTime value) {
  const TDateParts d = DecodeDate(value);
  const TTimeParts t = DecodeTime(value);
  char buf[32];
  // The fields are zero-padded to fixed widths: seven milliseconds print as ".007".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year, d.month, d.day, t.hour, t.minute,
                t.second, t.msec);
  return buf;
}

bool ParseTimeText(std::string_view text, TDateTime& out) {
  // Only the lengths 10, 16, 19 and 23 can pass the checks below. Each %n count makes sure a field
  // had exactly its characters.
  if (text.size() < 10 || text.size() > 23) return false;
  const std::string s(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
  char sep = 0;
  int consumed = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) != 3 || consumed != 10) return false;
  if (s.size() > 10) {
    sep = s[10];
    if (sep != 'T' && sep != ' ') return false;
    int n = 0;
    const std::string rest = s.substr(11);
    if (std::sscanf(rest.c_str(), "%2d:%2d%n", &h, &mi, &n) != 2 || n != 5) return false;
    if (rest.size() > 5) {
      int n2 = 0;
      if (std::sscanf(rest.c_str() + 5, ":%2d%n", &sec, &n2) != 1 || n2 != 3) return false;
      if (rest.size() > 8) {
        int n3 = 0;
        // The rest.size() check refuses anything after the milliseconds.
        if (std::sscanf(rest.c_str() + 8, ".%3d%n", &ms, &n3) != 1 || n3 != 4 || rest.size() != 12) return false;
      }
    }
  }
  // sscanf takes any digits, so a month 13 or a minute 60 is refused here.
  if (!IsValidDate(y, mo, d) || !IsValidTime(h, mi, sec, ms)) return false;
  out = EncodeDateTime(TDateParts{y, mo, d}, TTimeParts{h, mi, sec, ms});
  return true;
}

}  // namespace norvista::web
