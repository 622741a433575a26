/* Settings screen script: copies the diagnostics text to the clipboard.
 *
 * The text is fetched with X-Requested-With so the server answers it inline rather than as a
 * download; the plain link next to the button downloads the same text without any script.
 */
(function () {
  "use strict";

  function say(words) {
    var result = document.querySelector("[data-copy-result]");
    if (result) result.textContent = words;
  }

  function fallbackCopy(value) {
    var area = document.createElement("textarea");
    area.value = value;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.appendChild(area);
    area.select();
    var copied = false;
    try { copied = document.execCommand("copy"); } catch (ignored) { copied = false; }
    document.body.removeChild(area);
    return copied;
  }

  function copy(value) {
    if (navigator.clipboard && window.isSecureContext) {
      return navigator.clipboard.writeText(value).then(function () { return true; }, function () { return fallbackCopy(value); });
    }
    return Promise.resolve(fallbackCopy(value));
  }

  document.addEventListener("click", function (event) {
    var button = event.target.closest ? event.target.closest("[data-copy-diagnostics]") : null;
    if (!button) return;
    event.preventDefault();
    button.disabled = true;
    fetch("/settings/logs/diagnostics", { headers: { "X-Requested-With": "fetch" }, credentials: "same-origin" })
      .then(function (answer) {
        if (!answer.ok) throw new Error("status " + answer.status);
        return answer.text();
      })
      .then(copy)
      .then(function (copied) {
        say(copied ? "The diagnostics are on your clipboard: paste them into a message or an AI chat."
                   : "Your browser would not copy. Use Download the diagnostics instead.");
      }, function () {
        say("The diagnostics could not be fetched. Use Download the diagnostics instead.");
      })
      .then(function () { button.disabled = false; });
  });
})();
