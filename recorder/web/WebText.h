// Small text forms of the web access: JSON strings, query strings and form
// bodies, cookies, and the archive's times as "YYYY-MM-DDTHH:MM:SS.mmm"
// (local time, like the rest of the program).
//
// Free functions, any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/DateTime.h"

namespace norvista::web {

// `text` as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);
// `text` with &, <, >, " and ' as entities.
std::string HtmlEscape(std::string_view text);
// Percent-encoded for a query value.
std::string UrlEncode(std::string_view text);

// "a=1&b=x%20y" -> {a: "1", b: "x y"}; '+' reads as a space.
std::map<std::string, std::string> ParseQuery(std::string_view query);
// The value of `name` in a Cookie header; empty when absent.
std::string CookieValue(std::string_view header, std::string_view name);

std::string TimeText(TDateTime value);
// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", "...:SS" or "...:SS.mmm" (a space
// instead of 'T' too). False for anything else.
bool ParseTimeText(std::string_view text, TDateTime& out);

}  // namespace norvista::web
