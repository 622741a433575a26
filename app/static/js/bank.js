/* The bank screen: fills a line's contact and document pickers from the page's one list of each
 * when they are first used, finds documents the pickers do not list, follows the account chosen
 * with its GST code and warns when a line would get no GST although GST is chosen, and sends the
 * code, match and not-business forms without reloading the page: the server answers with the
 * parts of the screen that changed, which take the place of those on the page. Without script
 * every form posts and the page reloads as any other.
 */
(function () {
  "use strict";

  var list = document.querySelector("[data-bank-lines]");
  if (!list) return;

  // ---- Pickers ------------------------------------------------------------------------------

  // A picker is drawn with only its chosen option; the page's list is copied in when it is first
  // focused or pressed, so a page of many lines holds one list, not one per line.
  function fillPicker(select) {
    if (select.hasAttribute("data-filled")) return;
    select.setAttribute("data-filled", "");
    var source = document.getElementById(select.getAttribute("data-options"));
    if (!source) return;
    var chosen = select.options[select.selectedIndex];
    var value = chosen ? chosen.value : "";
    var options = source.content.cloneNode(true);
    select.textContent = "";
    select.appendChild(options);
    if (value && !select.querySelector('option[value="' + CSS.escape(value) + '"]') && chosen) {
      select.insertBefore(chosen, select.options[1] || null);
    }
    select.value = value;
  }

  function fillPickerOf(event) {
    var select = event.target.closest && event.target.closest("select[data-options]");
    if (select) fillPicker(select);
  }
  document.addEventListener("focusin", fillPickerOf);
  document.addEventListener("pointerdown", fillPickerOf);
  document.addEventListener("keydown", fillPickerOf);

  // With many open documents the pickers list the soonest due; the rest are found by number or
  // name, and what is found replaces the picker's list.
  var searches = {};
  document.addEventListener("input", function (event) {
    var input = event.target.closest("input[data-document-search]");
    if (!input) return;
    var select = document.getElementById(input.getAttribute("data-for"));
    if (!select) return;
    clearTimeout(searches[select.id]);
    searches[select.id] = setTimeout(function () {
      var text = input.value.trim();
      var source = document.getElementById(select.getAttribute("data-options"));
      select.setAttribute("data-filled", "");
      if (!text) {
        select.textContent = "";
        select.appendChild(source.content.cloneNode(true));
        return;
      }
      fetch("/bank/documents?kind=" + encodeURIComponent(input.getAttribute("data-document-search")) +
            "&q=" + encodeURIComponent(text), { headers: { "Accept": "application/json" } })
        .then(function (response) { return response.ok ? response.json() : { documents: [] }; })
        .then(function (found) {
          if (input.value.trim() !== text) return;
          select.textContent = "";
          var none = document.createElement("option");
          none.value = "";
          none.textContent = found.documents.length ? "Choose one of " + found.documents.length + " found…" : "Nothing found for “" + text + "”";
          select.appendChild(none);
          found.documents.forEach(function (doc) {
            var option = document.createElement("option");
            option.value = doc.id;
            option.textContent = doc.label;
            select.appendChild(option);
          });
          if (found.documents.length === 1) select.value = String(found.documents[0].id);
        });
    }, 250);
  });

  // ---- The account and its GST --------------------------------------------------------------

  var accounts = document.getElementById("bank-accounts");

  // The page's account for what the field holds: the offered text, or a code typed alone.
  function accountFor(input) {
    if (!accounts) return null;
    var typed = input.value.trim();
    var code = typed.split(/\s+/)[0];
    for (var i = 0; i < accounts.options.length; i += 1) {
      var option = accounts.options[i];
      if (option.value === typed || option.value.split(" ")[0] === code) return option;
    }
    return null;
  }

  // Says, before the click, when the line would be coded without GST although GST is chosen.
  function showGstNote(form) {
    var input = form.querySelector("[data-account-input]");
    var tax = form.querySelector("select[name='tax_code']");
    var note = form.querySelector("[data-gst-note]");
    if (!input || !tax || !note) return;
    var account = accountFor(input);
    var why = account ? account.getAttribute("data-no-gst") : "";
    if (tax.value === "GST" && why) {
      note.textContent = "No GST will be split out: " + account.value + " " + why + ".";
      note.hidden = false;
    } else {
      note.textContent = "";
      note.hidden = true;
    }
  }

  function onAccountOrTax(event) {
    var form = event.target.closest && event.target.closest("form[data-code-form]");
    if (!form) return;
    if (event.target.matches("[data-account-input]")) {
      // Choosing an account offers its usual GST code.
      var account = accountFor(event.target);
      var gst = account && account.getAttribute("data-gst");
      var tax = form.querySelector("select[name='tax_code']");
      if (account && event.target.getAttribute("data-offered") !== account.value) {
        event.target.setAttribute("data-offered", account.value);
        if (gst && tax && tax.querySelector('option[value="' + CSS.escape(gst) + '"]')) tax.value = gst;
      }
    }
    showGstNote(form);
  }
  document.addEventListener("input", onAccountOrTax);
  document.addEventListener("change", onAccountOrTax);

  function prepareLines(root) {
    root.querySelectorAll("form[data-code-form]").forEach(function (form) {
      var input = form.querySelector("[data-account-input]");
      var account = input && accountFor(input);
      if (account) input.setAttribute("data-offered", account.value);
      showGstNote(form);
    });
  }
  prepareLines(list);

  // ---- Dealing with a line in place ---------------------------------------------------------

  // The view of this page, so the answer draws the tabs as they are here.
  var show = new URLSearchParams(window.location.search).get("show") || "uncoded";

  // Puts each element of the answer in place of the page's element with its id.
  function putInPlace(html) {
    var holder = document.createElement("template");
    holder.innerHTML = html;
    var placed = [];
    Array.prototype.slice.call(holder.content.children).forEach(function (part) {
      var current = part.id && document.getElementById(part.id);
      if (!current) return;
      current.replaceWith(part);
      placed.push(part);
    });
    return placed;
  }

  // The navigation's count of lines to code follows the figures the answer brought.
  function updateNavigationBadge() {
    var figure = document.querySelector("[data-uncoded-count]");
    var badge = document.querySelector('.nav-link[href="/bank"] .nav-badge');
    if (!figure || !badge) return;
    var count = Number(figure.textContent.trim());
    if (!(count > 0)) {
      badge.remove();
      return;
    }
    var words = count + (count === 1 ? " bank line" : " bank lines") + " to code";
    badge.title = words;
    var shown = badge.querySelector('[aria-hidden="true"]');
    var spoken = badge.querySelector(".visually-hidden");
    if (shown) shown.textContent = String(count);
    if (spoken) spoken.textContent = words;
  }

  function send(form, submitter) {
    var body = new URLSearchParams();
    new FormData(form).forEach(function (value, name) { body.append(name, value); });
    if (submitter && submitter.name) body.append(submitter.name, submitter.value);
    body.append("show", show);
    var line = form.closest("[data-bank-line]");
    var buttons = line.querySelectorAll("button");
    buttons.forEach(function (button) { button.disabled = true; });
    line.setAttribute("aria-busy", "true");

    function plainly() {
      // Anything but the parts asked for (signed out, read-only, an unexpected failure): post
      // the form as the page would without script, and show what the server says.
      buttons.forEach(function (button) { button.disabled = false; });
      HTMLFormElement.prototype.submit.call(form);
    }

    fetch(form.action, {
      method: "POST",
      headers: { "X-Quorva-Fragment": "1", "Content-Type": "application/x-www-form-urlencoded" },
      body: body,
      credentials: "same-origin",
    }).then(function (response) {
      if (response.headers.get("X-Quorva-Fragment") !== "1") return plainly();
      return response.text().then(function (html) {
        line.removeAttribute("aria-busy");
        buttons.forEach(function (button) { button.disabled = false; });
        var placed = putInPlace(html);
        placed.forEach(function (part) { prepareLines(part); });
        updateNavigationBadge();
        var changedLine = document.getElementById(line.id);
        if (changedLine && changedLine !== line) changedLine.focus({ preventScroll: true });
      });
    }, plainly);
  }

  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (event.defaultPrevented || !form.matches || !form.matches("form[data-in-place]")) return;
    if (!list.contains(form)) return;
    event.preventDefault();
    send(form, event.submitter);
  });
})();
