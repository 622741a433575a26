/* The overview of large books: the health checks verify every entry and the whole audit trail,
 * which takes longer than a page should, so the page is shown first and the checks are asked
 * for once it is. They are worked out afresh on every visit, never kept.
 */
(function () {
  "use strict";

  var waiting = document.querySelector("[data-health-from]");
  if (!waiting) return;

  function show(message) {
    var note = waiting.querySelector("[data-health-waiting]");
    if (note) note.textContent = message;
    waiting.removeAttribute("aria-busy");
  }

  fetch(waiting.getAttribute("data-health-from"), { credentials: "same-origin", headers: { Accept: "text/html" } })
    .then(function (response) {
      if (!response.ok) throw new Error("status " + response.status);
      return response.text();
    })
    .then(function (html) {
      var holder = document.createElement("div");
      holder.innerHTML = html.trim();
      var card = holder.querySelector("[data-health]");
      if (!card) throw new Error("no health checks in the answer");
      waiting.replaceWith(card);
      var lede = document.querySelector("[data-health-lede]");
      if (lede) lede.textContent = (card.getAttribute("data-lede") || "").trim();
    })
    .catch(function () {
      show("The health checks could not be run just now. Reload the page to try again.");
    });
})();
