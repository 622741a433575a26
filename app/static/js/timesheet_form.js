/* The timesheet form: adding and removing days. The form works without this script: it then
 * offers its first five rows. */
(function () {
  "use strict";

  var form = document.querySelector("[data-timesheet-form]");
  if (!form) return;
  var body = form.querySelector("[data-days]");
  if (!body) return;

  function refresh() {
    var rows = body.querySelectorAll("[data-day]");
    body.querySelectorAll("[data-remove-day]").forEach(function (button) {
      button.disabled = rows.length < 2;
    });
  }

  form.querySelector("[data-add-day]").addEventListener("click", function () {
    var rows = body.querySelectorAll("[data-day]");
    var last = rows[rows.length - 1];
    var copy = last.cloneNode(true);
    copy.querySelectorAll("input").forEach(function (input) { input.value = ""; });
    // The next day after the last one typed, as a convenience.
    var lastDate = last.querySelector("input[name=entry_date]").value;
    if (lastDate) {
      var next = new Date(lastDate + "T00:00:00Z");
      next.setUTCDate(next.getUTCDate() + 1);
      copy.querySelector("input[name=entry_date]").value = next.toISOString().slice(0, 10);
    }
    body.appendChild(copy);
    copy.querySelector("input").focus();
    refresh();
  });

  body.addEventListener("click", function (event) {
    var button = event.target.closest("[data-remove-day]");
    if (!button || body.querySelectorAll("[data-day]").length < 2) return;
    button.closest("[data-day]").remove();
    refresh();
  });

  refresh();
})();
