// The web access's pages, in Russian like the rest of the program. Each is
// one self-contained HTML text (style and script inline); the pages fetch
// everything else from the JSON interface and the streams.
//
// Free functions, any thread.
#pragma once

#include <string>

namespace norvista::web {

// `message`: a line above the form ("Неверное имя или пароль"); empty for none.
std::string LoginPage(const std::string& message);
// The cameras and their state, kept current through /events.
std::string StatusPage(const std::string& user);
// One camera's live picture.
std::string LivePage(const std::string& camera);
// Every camera's live picture.
std::string GridPage();
// A camera's days, scenes on a timeline, playback and export.
std::string ArchivePage(const std::string& camera);

}  // namespace norvista::web
