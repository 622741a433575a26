/* Quorva page script: small, no framework, loaded by every page.
 *
 * - reports uncaught errors to the failure log (POST /api/log)
 * - dismisses flash messages
 * - prints, and in the desktop app asks the app to print or save a PDF
 * - asks before actions marked data-confirm="question"
 * - copies text marked data-copy="text"
 * - "back" links, and the current navigation item for assistive tech
 */
(function () {
  "use strict";

  // ---- Error reporting ----------------------------------------------------

  // A few reports per page are enough to diagnose; more would only be the
  // same failure repeating (or the reporter itself failing).
  var MAX_REPORTS = 3;
  var reportsSent = 0;
  var reporting = false;
  var seen = {};

  function text(value, limit) {
    var s = value == null ? "" : String(value);
    return s.length > limit ? s.slice(0, limit) : s;
  }

  function reportError(kind, message, stack) {
    if (reporting || reportsSent >= MAX_REPORTS) return;
    var key = kind + "|" + message;
    if (seen[key]) return;
    seen[key] = true;
    reportsSent += 1;
    reporting = true;
    try {
      var body = JSON.stringify({
        message: text(message || "unknown error", 400),
        stack: text(stack, 4000),
        url: text(window.location.href, 300),
        userAgent: text(navigator.userAgent, 200),
        kind: kind
      });
      if (window.fetch) {
        window.fetch("/api/log", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: body,
          credentials: "same-origin",
          keepalive: true
        }).catch(function () { /* nowhere left to report to */ });
      }
    } catch (ignored) {
      /* never let the reporter throw into the page */
    } finally {
      reporting = false;
    }
  }

  window.addEventListener("error", function (event) {
    // Failed images and scripts also fire "error" here, without a message.
    if (!event || (!event.message && !event.error)) return;
    var error = event.error;
    var where = event.filename ? " (" + event.filename + ":" + event.lineno + ":" + event.colno + ")" : "";
    reportError("javascript", (event.message || String(error)) + where, error && error.stack);
  });

  window.addEventListener("unhandledrejection", function (event) {
    var reason = event ? event.reason : null;
    var message = reason && reason.message ? reason.message : String(reason);
    reportError("promise", "Unhandled promise rejection: " + message, reason && reason.stack);
  });

  // ---- Desktop bridge -------------------------------------------------------

  function bridge() {
    var handlers = window.webkit && window.webkit.messageHandlers;
    return handlers && handlers.quorva ? handlers.quorva : null;
  }

  function currentPath() {
    return window.location.pathname + window.location.search;
  }

  function printPage() {
    var app = bridge();
    if (app) {
      try {
        app.postMessage("print");
        return;
      } catch (ignored) { /* fall back to the web view's own printing */ }
    }
    window.print();
  }

  function savePdf(path) {
    var app = bridge();
    if (app) {
      app.postMessage("pdf:" + (path || currentPath()));
    } else {
      // In a browser the print dialog offers "Save as PDF".
      window.print();
    }
  }

  // ---- Confirm prompts ------------------------------------------------------

  // The desktop web view shows no alert or confirm panels, so the question is
  // asked with a dialog drawn in the page.
  var confirmedElement = null;

  function askToConfirm(question, danger, onYes) {
    if (typeof HTMLDialogElement !== "function") {
      if (window.confirm(question)) onYes();
      return;
    }
    var dialog = document.createElement("dialog");
    dialog.className = "confirm-dialog";
    dialog.setAttribute("aria-label", "Please confirm");

    var body = document.createElement("div");
    body.className = "confirm-body";
    var p = document.createElement("p");
    p.textContent = question;
    body.appendChild(p);

    var buttons = document.createElement("div");
    buttons.className = "confirm-buttons";
    var cancel = document.createElement("button");
    cancel.type = "button";
    cancel.className = "btn btn-secondary";
    cancel.textContent = "Cancel";
    var yes = document.createElement("button");
    yes.type = "button";
    yes.className = danger ? "btn btn-danger" : "btn btn-primary";
    yes.textContent = "Continue";
    buttons.appendChild(cancel);
    buttons.appendChild(yes);

    dialog.appendChild(body);
    dialog.appendChild(buttons);
    document.body.appendChild(dialog);

    var answered = false;
    function close(agreed) {
      if (answered) return;
      answered = true;
      if (dialog.open) dialog.close();
      dialog.remove();
      if (agreed) onYes();
    }
    cancel.addEventListener("click", function () { close(false); });
    yes.addEventListener("click", function () { close(true); });
    dialog.addEventListener("cancel", function (event) { event.preventDefault(); close(false); });
    dialog.showModal();
    cancel.focus();
  }

  function isDanger(element) {
    return element.classList.contains("btn-danger") || element.hasAttribute("data-confirm-danger");
  }

  // Repeats the action the user agreed to, exactly as the click would have;
  // the handlers below let the repeat through because it is the element
  // just confirmed.
  function proceed(element, submitter) {
    confirmedElement = element;
    try {
      if (element.tagName === "FORM") {
        if (submitter && element.requestSubmit) element.requestSubmit(submitter);
        else if (element.requestSubmit) element.requestSubmit();
        else element.submit();
      } else if (element.form && element.type === "submit" && element.form.requestSubmit) {
        element.form.requestSubmit(element);
      } else {
        element.click();
      }
    } finally {
      confirmedElement = null;
    }
  }

  document.addEventListener("click", function (event) {
    var target = event.target.closest ? event.target.closest("[data-confirm]") : null;
    if (!target || target.tagName === "FORM" || target === confirmedElement) return;
    if (target.disabled) return;
    event.preventDefault();
    event.stopPropagation();
    askToConfirm(target.getAttribute("data-confirm"), isDanger(target), function () { proceed(target); });
  }, true);

  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (!form || !form.hasAttribute || !form.hasAttribute("data-confirm")) return;
    if (form === confirmedElement) return;
    var submitter = event.submitter || null;
    // A submit button that asked its own question has already been answered.
    if (submitter && submitter === confirmedElement) return;
    event.preventDefault();
    event.stopPropagation();
    askToConfirm(form.getAttribute("data-confirm"), isDanger(form), function () { proceed(form, submitter); });
  }, true);

  // ---- Copy to clipboard ------------------------------------------------------

  function copyText(value, button) {
    function done() {
      var label = button.getAttribute("data-copied-label") || "Copied";
      var original = button.getAttribute("data-original-label");
      if (original === null) {
        original = button.textContent;
        button.setAttribute("data-original-label", original);
      }
      setLabel(button, label);
      button.classList.add("copied");
      window.setTimeout(function () {
        setLabel(button, original);
        button.classList.remove("copied");
      }, 1800);
    }
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(value).then(done, function () { fallbackCopy(value) && done(); });
    } else if (fallbackCopy(value)) {
      done();
    }
  }

  // Changes a button's words and keeps its icon.
  function setLabel(button, label) {
    var nodes = button.childNodes;
    for (var i = nodes.length - 1; i >= 0; i -= 1) {
      if (nodes[i].nodeType === 3 && nodes[i].textContent.trim()) {
        nodes[i].textContent = label;
        return;
      }
    }
    button.appendChild(document.createTextNode(label));
  }

  function fallbackCopy(value) {
    var area = document.createElement("textarea");
    area.value = value;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.appendChild(area);
    area.select();
    var ok = false;
    try { ok = document.execCommand("copy"); } catch (ignored) { ok = false; }
    area.remove();
    return ok;
  }

  // ---- Clicks on page controls ----------------------------------------------

  document.addEventListener("click", function (event) {
    var control = event.target.closest ? event.target.closest("[data-action], [data-dismiss], [data-copy]") : null;
    if (!control) return;

    if (control.getAttribute("data-dismiss") === "flash") {
      var flash = control.closest("[data-flash]");
      if (flash) {
        flash.classList.add("is-leaving");
        window.setTimeout(function () { flash.remove(); }, 200);
      }
      return;
    }

    if (control.hasAttribute("data-copy")) {
      event.preventDefault();
      copyText(control.getAttribute("data-copy"), control);
      return;
    }

    switch (control.getAttribute("data-action")) {
      case "print":
        event.preventDefault();
        printPage();
        break;
      case "pdf":
        event.preventDefault();
        savePdf(control.getAttribute("data-path"));
        break;
      case "back":
        // Go back when there is somewhere to go; otherwise follow the link.
        if (window.history.length > 1 && document.referrer) {
          event.preventDefault();
          window.history.back();
        }
        break;
      default:
        break;
    }
  });

  // ---- On load ----------------------------------------------------------------

  function onReady() {
    // The layout marks the current navigation item with CSS classes; tell
    // assistive technology too.
    var current = document.querySelector(".nav-link.is-match:not(.is-beaten)");
    if (current) current.setAttribute("aria-current", "page");

    // A print view opened with ?print=1 prints itself once.
    if (/[?&]print=1(&|$)/.test(window.location.search)) {
      window.setTimeout(printPage, 300);
    }
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", onReady);
  } else {
    onReady();
  }
})();
