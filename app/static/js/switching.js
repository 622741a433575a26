/* The switching page: inside the desktop program, asks it to restart on the chosen books
 * ("books:" + folder). A browser has no bridge, and the page itself says what to do. */
(function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var app = handlers && handlers.quorva ? handlers.quorva : null;
  var holder = document.getElementById("switching-target");
  if (!app || !holder) return;
  var target = JSON.parse(holder.textContent);
  if (typeof target === "string" && target) app.postMessage("books:" + target);
})();
