#include "screens.hpp"

#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace quorva::desktop::screens {

std::string loading() {
  return R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Starting Quorva</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; background: #faf9f3; color: #1a3a2a;
         font-family: system-ui, -apple-system, "Segoe UI", Cantarell, "DejaVu Sans", sans-serif; }
  .box { text-align: center; }
  h1 { font-size: 22px; font-weight: 500; margin: 14px 0 4px; }
  p { font-size: 14px; color: #6a6760; margin: 0; }
  .track { width: 180px; height: 4px; background: #e2ddd1; border-radius: 2px; margin: 20px auto 0; overflow: hidden; }
  .bar { width: 40%; height: 100%; background: #1a3a2a; border-radius: 2px;
         animation: slide 1.1s ease-in-out infinite; }
  @keyframes slide { from { transform: translateX(-100%); } to { transform: translateX(250%); } }
</style>
</head>
<body>
<div class="box">
  <svg width="72" height="72" viewBox="0 0 72 72" aria-hidden="true">
    <rect width="72" height="72" rx="16" fill="#1A3A2A"/>
    <path d="M14 22 Q25 18 35 22 L35 52 Q25 48 14 52 Z" fill="#FAF9F3"/>
    <path d="M37 22 Q47 18 58 22 L58 52 Q47 48 37 52 Z" fill="#FAF9F3"/>
    <rect x="35" y="21" width="2" height="32" fill="#C9A227"/>
    <rect x="18" y="29" width="13" height="2" rx="1" fill="#1A3A2A"/>
    <rect x="18" y="35" width="13" height="2" rx="1" fill="#1A3A2A"/>
    <rect x="18" y="41" width="9" height="2" rx="1" fill="#1A3A2A"/>
    <rect x="41" y="29" width="13" height="2" rx="1" fill="#1A3A2A"/>
    <rect x="41" y="35" width="13" height="2" rx="1" fill="#1A3A2A"/>
    <rect x="41" y="41" width="9" height="2" rx="1" fill="#1A3A2A"/>
  </svg>
  <h1>Starting Quorva</h1>
  <p>Getting your books ready…</p>
  <div class="track"><div class="bar"></div></div>
</div>
</body>
</html>
)html";
}

std::string failure(std::string_view title, std::string_view detail, std::string_view log_path) {
  std::string page = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Quorva</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; background: #faf9f3; color: #1f1e1a;
         font-family: system-ui, -apple-system, "Segoe UI", Cantarell, "DejaVu Sans", sans-serif; }
  .box { max-width: 520px; text-align: center; padding: 0 24px; }
  h1 { font-size: 20px; font-weight: 600; color: #a23b32; margin: 0 0 8px; }
  p { font-size: 14px; color: #3d3b36; line-height: 1.5; }
  code { background: #f2efe5; padding: 2px 6px; border-radius: 4px; font-size: 12.5px; word-break: break-all; }
  a { display: inline-block; margin: 14px 6px 0; padding: 9px 16px; border-radius: 8px; text-decoration: none;
      font-size: 14px; }
  a.primary { background: #1a3a2a; color: #fff; }
  a.plain { border: 1px solid #d9d3c6; color: #3d3b36; }
</style>
</head>
<body>
<div class="box">
  <h1>)html";
  // The three texts come from the program, the operating system and the file system: each is
  // escaped, so a path or an error description can never become markup.
  text::append_html_escaped(page, title);
  page += "</h1>\n  <p>";
  text::append_html_escaped(page, detail);
  page += "</p>\n  <p><code>";
  text::append_html_escaped(page, log_path);
  page += R"html(</code></p>
  <a class="primary" href="quorva://log">Show the log</a><a class="plain" href="quorva://quit">Quit Quorva</a>
</div>
</body>
</html>
)html";
  return page;
}

std::string notice_script(std::string_view message) {
  // The text travels as a JSON string literal and is set as text, never parsed as markup.
  const std::string literal = nlohmann::json(std::string(message)).dump();
  // Styled in place, so it reads the same on any page.
  return "(function () {\n"
         "  var text = " +
         literal +
         ";\n"
         "  var old = document.getElementById('quorva-desktop-notice');\n"
         "  if (old) old.remove();\n"
         "  var box = document.createElement('div');\n"
         "  box.id = 'quorva-desktop-notice';\n"
         "  box.setAttribute('role', 'status');\n"
         "  box.style.cssText = 'position:fixed;top:16px;left:50%;transform:translateX(-50%);z-index:2147483647;"
         "display:flex;align-items:flex-start;gap:12px;max-width:560px;padding:12px 14px 12px 16px;"
         "background:#fbf3dc;color:#3d3b36;border:1px solid #e6d29a;border-radius:8px;"
         "box-shadow:0 6px 20px rgba(0,0,0,.15);font:14px/1.5 system-ui,sans-serif;';\n"
         "  var p = document.createElement('p');\n"
         "  p.style.cssText = 'margin:0;flex:1;';\n"
         "  p.textContent = text;\n"
         "  box.appendChild(p);\n"
         "  var close = document.createElement('button');\n"
         "  close.type = 'button';\n"
         "  close.setAttribute('aria-label', 'Dismiss this message');\n"
         "  close.style.cssText = 'border:0;background:none;color:#6a6760;font-size:18px;line-height:1;"
         "cursor:pointer;padding:0 2px;';\n"
         "  close.textContent = '\\u00d7';\n"
         "  close.onclick = function () { box.remove(); };\n"
         "  box.appendChild(close);\n"
         "  (document.body || document.documentElement).appendChild(box);\n"
         "})();\n";
}

}  // namespace quorva::desktop::screens
