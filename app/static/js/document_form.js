/* The invoice and bill form: adding and removing lines, and a due date that follows the
 * invoice date until the user changes it. The form works without this script: the server
 * moves an unchanged due date with the invoice date in the same way. */
(function () {
  "use strict";

  var form = document.querySelector("[data-document-form]");
  if (!form) return;

  // ---- Lines ----------------------------------------------------------------

  var body = form.querySelector("[data-lines]");
  function renumber() {
    body.querySelectorAll("[data-remove-line]").forEach(function (button) {
      button.disabled = body.querySelectorAll("[data-line]").length < 2;
    });
  }
  if (body) {
    form.querySelector("[data-add-line]").addEventListener("click", function () {
      var rows = body.querySelectorAll("[data-line]");
      var copy = rows[rows.length - 1].cloneNode(true);
      copy.querySelectorAll("input").forEach(function (input) { input.value = ""; });
      body.appendChild(copy);
      copy.querySelector("input").focus();
      renumber();
    });
    body.addEventListener("click", function (event) {
      var button = event.target.closest("[data-remove-line]");
      if (!button || body.querySelectorAll("[data-line]").length < 2) return;
      button.closest("[data-line]").remove();
      renumber();
    });
    renumber();
  }

  // ---- The due date follows the invoice date --------------------------------

  var date = form.querySelector("[data-document-date]");
  var due = form.querySelector("[data-due-date]");
  var dateShown = form.querySelector("[data-date-shown]");
  var dueShown = form.querySelector("[data-due-date-shown]");
  if (!date || !due || !dateShown || !dueShown) return;

  var DAY = 86400000;
  // ISO dates as whole days, in UTC so that daylight saving never shifts a day.
  function dayNumber(text) {
    var parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text || "");
    if (!parts) return null;
    var time = Date.UTC(+parts[1], +parts[2] - 1, +parts[3]);
    var back = new Date(time);
    if (back.getUTCDate() !== +parts[3]) return null;  // 30 February and the like
    return Math.round(time / DAY);
  }
  function isoDate(days) {
    return new Date(days * DAY).toISOString().slice(0, 10);
  }

  var fromDay = dayNumber(dateShown.value);
  var toDay = dayNumber(dueShown.value);
  var offset = fromDay !== null && toDay !== null ? toDay - fromDay : Number(due.getAttribute("data-due-days")) || 0;
  // The due date the form last set itself; once the user types another, it is theirs.
  var followed = due.value === dueShown.value ? due.value : null;

  function follow() {
    if (followed === null || due.value !== followed) return;
    var day = dayNumber(date.value);
    if (day === null) return;
    due.value = isoDate(day + offset);
    followed = due.value;
  }
  date.addEventListener("input", follow);
  date.addEventListener("change", follow);
})();
