/*
 * Builds the web interface's pages as complete HTML strings. Page wraps every body in the shared
 * head and style sheet, and each page after the login adds the navigation bar with its logout
 * form. Values placed in the markup pass through HtmlEscape, UrlEncode or JsonString. The pages'
 * scripts then fetch the rest from the /api, /events, /snapshot, /stream and /play addresses and
 * escape it on the browser side.
 */
#include "recorder/web/WebPages.h"

#include "recorder/web/WebText.h"

namespace norvista::web {
namespace {

// The title is escaped here, so callers pass it unescaped. The body is inserted as it stands, so
// it must already be safe markup.
std::string Page(const std::string& title, const std::string& body) {
  return R"(<!DOCTYPE html>
<html lang="ru"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>)" +
         HtmlEscape(title) +
         R"( — Norvista</title>
<style>
body{font-family:sans-serif;margin:1em;background:#f4f4f4}
table{border-collapse:collapse;background:#fff}td,th{border:1px solid #ccc;padding:4px 8px}
nav a{margin-right:1em}img.live{max-width:100%;background:#000}
#grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(320px,1fr));gap:8px}
#grid figure{margin:0;background:#000;color:#fff}#grid img{width:100%}
#timeline{position:relative;height:28px;background:#ddd;margin:8px 0}
#timeline div{position:absolute;top:0;height:100%;background:#3a7;cursor:pointer}
.error{color:#b00}
</style></head><body>
)" + body +
         "\n</body></html>\n";
}

// Logout is sent as a POST from a form rather than followed as a link.
const char* kNav = R"(<nav><a href="/">Камеры</a><a href="/grid">Все камеры</a>
<form method="post" action="/logout" style="display:inline"><button>Выйти</button></form></nav>)";

}  // namespace

// The error paragraph appears only for a non-empty message, and that message is escaped. The form
// posts the fields user and password to /login.
std::string LoginPage(const std::string& message) {
  return Page("Вход", R"(<h1>Norvista: вход</h1>)" +
                          (message.empty() ? std::string()
                                           : "<p class=\"error\" id=\"message\">" + HtmlEscape(message) + "</p>") +
                          R"(
<form method="post" action="/login">
<p><label>Имя <input name="user" id="user" autocomplete="username" required></label></p>
<p><label>Пароль <input name="password" id="password" type="password" autocomplete="current-password" required></label></p>
<p><button id="login" type="submit">Войти</button></p>
</form>)");
}

// The table body starts empty. The script fills it once from /api/cameras and again on every
// message from the /events stream. Each value is escaped through a text node, and camera names are
// URL-encoded in the view and archive links.
std::string StatusPage(const std::string& user) {
  return Page("Камеры", std::string(kNav) + "<h1>Камеры</h1><p>Пользователь: " + HtmlEscape(user) + R"(</p>
<table id="cameras"><thead><tr><th>Камера</th><th>Адрес</th><th>Соединение</th><th>Кадр/с</th>
<th>Запись</th><th>Движение</th><th>Диск</th><th></th></tr></thead><tbody></tbody></table>
<p id="updated"></p>
<script>
function esc(s){const d=document.createElement('span');d.textContent=s;return d.innerHTML;}
function show(state){
  const rows=state.cameras.map(c=>{const q=encodeURIComponent(c.name);
    return '<tr data-camera="'+esc(c.name)+'"><td>'+esc(c.name)+'</td><td>'+esc(c.address)+'</td><td class="connection">'+
      esc(c.connection)+'</td><td>'+esc(c.fps)+'</td><td>'+esc(c.recording)+'</td><td>'+esc(c.motion)+
      '</td><td>'+esc(c.disk)+'</td><td><a href="/live?cam='+q+'">Смотреть</a> <a href="/archive?cam='+q+
      '">Архив</a></td></tr>';});
  document.querySelector('#cameras tbody').innerHTML=rows.join('');
  document.getElementById('updated').textContent='Обновлено: '+new Date().toLocaleTimeString('ru-RU');
}
fetch('/api/cameras').then(r=>r.json()).then(show);
const events=new EventSource('/events');
events.onmessage=e=>show(JSON.parse(e.data));
</script>)");
}

// The name is URL-encoded once and used in both the stream address and the archive link; the
// heading and title get it HTML-escaped.
std::string LivePage(const std::string& camera) {
  const std::string q = UrlEncode(camera);
  return Page(camera, std::string(kNav) + "<h1>" + HtmlEscape(camera) + R"(</h1>
<p><img class="live" id="live" alt="" src="/stream?cam=)" +
                          q + R"("></p><p><a href="/archive?cam=)" + q + R"(">Архив</a></p>)");
}

// Each grid cell asks for the frame after the last seq it showed. A 200 reply brings a new
// picture: its X-Frame-Seq header becomes the next 'after' value, and the previous blob URL is
// revoked so that blob's memory can be freed. A 204 reply asks again at once. Any other status, or
// a network error, retries after 2 s.
std::string GridPage() {
  // Each picture is fetched as the camera's next frame on a connection that
  // stays open between requests: a browser opens at most six connections
  // to one server, fewer than a grid of endless streams would need.
  return Page("Все камеры", std::string(kNav) + R"(<h1>Все камеры</h1><div id="grid"></div>
<script>
function follow(img,name){
  let seq=0;
  const next=()=>fetch('/snapshot?cam='+encodeURIComponent(name)+'&after='+seq).then(r=>{
    if(r.status===200){seq=Number(r.headers.get('X-Frame-Seq'))||seq;return r.blob().then(b=>{
      const old=img.src;img.src=URL.createObjectURL(b);if(old.startsWith('blob:'))URL.revokeObjectURL(old);next();});}
    if(r.status===204){next();return;}
    setTimeout(next,2000);}).catch(()=>setTimeout(next,2000));
  next();
}
fetch('/api/cameras').then(r=>r.json()).then(s=>{const grid=document.getElementById('grid');
  for(const c of s.cameras){const f=document.createElement('figure');const img=document.createElement('img');
    img.alt=c.name;const cap=document.createElement('figcaption');cap.textContent=c.name;
    f.appendChild(img);f.appendChild(cap);grid.appendChild(f);follow(img,c.name);}});
</script>)");
}

// The camera name reaches the script as a JSON string literal. secs reads the time of day from the
// twelfth character onward, so a scene's left edge is its start second over 864, which is one
// percent of the 86 400 seconds in a day; 12:00:00 gives 50%. Each bar is at least 0.2% wide, and
// clicking one copies its bounds into the from and to fields. The last listed day loads first and
// spans its first to last scene. Play appends the current time so that each press requests the URL
// afresh.
std::string ArchivePage(const std::string& camera) {
  return Page("Архив: " + camera, std::string(kNav) + "<h1>Архив: " + HtmlEscape(camera) + R"(</h1>
<p><label>День <select id="day"></select></label></p>
<div id="timeline" title="Сцены дня"></div>
<p><label>С <input id="from" size="23"></label> <label>по <input id="to" size="23"></label>
<button id="play">Воспроизвести</button> <a id="export" href="#">Скачать .mkv</a></p>
<p><img class="live" id="player" alt=""></p>
<script>
const cam=)" + JsonString(camera) +
                                      R"(;const q=encodeURIComponent(cam);
const day=document.getElementById('day'),tl=document.getElementById('timeline');
const from=document.getElementById('from'),to=document.getElementById('to');
function secs(t){const p=t.substr(11).split(/[:.]/).map(Number);return p[0]*3600+p[1]*60+p[2]+(p[3]||0)/1000;}
function range(){return 'cam='+q+'&from='+encodeURIComponent(from.value)+'&to='+encodeURIComponent(to.value);}
function update(){document.getElementById('export').href='/api/export?'+range();}
from.oninput=to.oninput=update;
function loadDay(){fetch('/api/scenes?cam='+q+'&day='+day.value).then(r=>r.json()).then(s=>{tl.innerHTML='';
  for(const sc of s.scenes){const b=document.createElement('div');const a=secs(sc.from),e=secs(sc.to);
    b.style.left=(a/864)+'%';b.style.width=Math.max(0.2,(e-a)/864)+'%';b.title=sc.from+' — '+sc.to;
    b.onclick=()=>{from.value=sc.from;to.value=sc.to;update();};tl.appendChild(b);}
  if(s.scenes.length){from.value=s.scenes[0].from;to.value=s.scenes[s.scenes.length-1].to;update();}});}
day.onchange=loadDay;
fetch('/api/days?cam='+q).then(r=>r.json()).then(d=>{for(const x of d.days){const o=document.createElement('option');
  o.value=o.textContent=x;day.appendChild(o);}if(d.days.length){day.value=d.days[d.days.length-1];loadDay();}});
document.getElementById('play').onclick=()=>{document.getElementById('player').src='/play?'+range()+'&t='+Date.now();};
</script>)");
}

}  // namespace norvista::web
