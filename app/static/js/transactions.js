/* The transaction form: moves the usual accounts and the field labels with the kind chosen, and
 * previews the GST and the lines the books will get. The server works everything out again when
 * the form is saved; this only shows it beforehand, with the same rules, in whole cents.
 */
(function () {
  "use strict";

  var form = document.querySelector("[data-transaction-form]");
  if (!form) return;

  var registered = form.getAttribute("data-gst-registered") === "true";
  // Accounts that only settle a transaction: GST is never worked out on them.
  var SETTLES_ONLY = { "1-1000": true, "1-1100": true, "2-1000": true, "2-1200": true };
  var NO_GST_CODES = { ZERO: true, EXEMPT: true, OUTSIDE: true };
  var GST_COLLECTED = "2-2000";
  var GST_PAID = "2-2100";

  var amountInput = form.querySelector("#tx-amount");
  var amountHint = form.querySelector("[data-amount-hint]");
  var debitSelect = form.querySelector("#tx-debit");
  var creditSelect = form.querySelector("#tx-credit");
  var debitLabel = form.querySelector("[data-debit-caption]");
  var creditLabel = form.querySelector("[data-credit-caption]");
  var accounts = form.querySelector("[data-accounts]");
  var gstSection = form.querySelector("[data-gst-section]");
  var gstPreview = form.querySelector("[data-gst-preview]");
  var taxSelect = form.querySelector("#tx-tax-code");
  var linesPreview = form.querySelector("[data-lines-preview]");
  var linesBody = form.querySelector("[data-lines-body]");

  function selectedKind() {
    return form.querySelector('input[name="type"]:checked');
  }

  function inclusive() {
    var choice = form.querySelector('input[name="gst_treatment"]:checked');
    return !choice || choice.value === "inclusive";
  }

  // "$1,234.505" -> 123451 (cents, half up); null when it is not a plain number.
  function toCents(text) {
    var cleaned = String(text || "").replace(/[,$\s]/g, "");
    var match = /^(\d*)(?:\.(\d*))?$/.exec(cleaned);
    if (!match || (match[1] === "" && !match[2])) return null;
    var fraction = match[2] || "";
    var cents = Number(match[1] || "0") * 100 + Number((fraction + "00").slice(0, 2));
    if (fraction.length > 2 && Number(fraction.charAt(2)) >= 5) cents += 1;
    return cents;
  }

  // a / b rounded half up, for whole numbers a >= 0 and b > 0.
  function divideHalfUp(a, b) {
    return Math.floor((2 * a + b) / (2 * b));
  }

  function split(cents, isInclusive) {
    if (isInclusive) {
      var net = divideHalfUp(cents * 100, 115);
      return { net: net, gst: cents - net, total: cents };
    }
    var gst = divideHalfUp(cents * 15, 100);
    return { net: cents, gst: gst, total: cents + gst };
  }

  function money(cents) {
    var whole = Math.floor(cents / 100).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ",");
    var part = String(cents % 100);
    return "$" + whole + "." + (part.length < 2 ? "0" + part : part);
  }

  function optionFor(select, code) {
    for (var i = 0; i < select.options.length; i++) {
      if (select.options[i].value === code) return select.options[i];
    }
    return null;
  }

  // The account's name as the select shows it ("6-9000  General Expenses").
  function accountText(code) {
    var option = optionFor(debitSelect, code);
    return option ? option.textContent : code;
  }

  function accountGstCode(code) {
    var option = optionFor(debitSelect, code);
    return option ? option.getAttribute("data-gst-code") || "GST" : "GST";
  }

  function setGstInputsEnabled(enabled) {
    if (!gstSection) return;
    var inputs = gstSection.querySelectorAll("input, select");
    for (var i = 0; i < inputs.length; i++) inputs[i].disabled = !enabled;
  }

  function describeKind(kind) {
    debitLabel.textContent = kind.getAttribute("data-debit-label");
    creditLabel.textContent = kind.getAttribute("data-credit-label");
    debitSelect.querySelector("[data-usual]").textContent = kind.getAttribute("data-debit-usual");
    creditSelect.querySelector("[data-usual]").textContent = kind.getAttribute("data-credit-usual");
    var labels = form.querySelectorAll(".tx-kind");
    for (var i = 0; i < labels.length; i++) {
      labels[i].classList.toggle("is-selected", labels[i].contains(kind));
    }
  }

  function showLines(lines) {
    while (linesBody.firstChild) linesBody.removeChild(linesBody.firstChild);
    lines.forEach(function (line) {
      var row = document.createElement("tr");
      var account = document.createElement("td");
      account.textContent = accountText(line.code);
      var debit = document.createElement("td");
      debit.className = "num";
      debit.textContent = line.debit ? money(line.debit).slice(1) : "";
      var credit = document.createElement("td");
      credit.className = "num";
      credit.textContent = line.credit ? money(line.credit).slice(1) : "";
      row.appendChild(account);
      row.appendChild(debit);
      row.appendChild(credit);
      linesBody.appendChild(row);
    });
    linesPreview.hidden = lines.length === 0;
  }

  function showGst(text) {
    if (!gstPreview) return;
    while (gstPreview.firstChild) gstPreview.removeChild(gstPreview.firstChild);
    var p = document.createElement("p");
    p.textContent = text;
    gstPreview.appendChild(p);
  }

  function update() {
    var kind = selectedKind();
    if (!kind) return;
    var income = kind.getAttribute("data-income") === "true";
    var mayCarryGst = kind.getAttribute("data-gst") === "true";
    var debit = debitSelect.value || kind.getAttribute("data-debit");
    var credit = creditSelect.value || kind.getAttribute("data-credit");
    var business = income ? credit : debit;

    var gstShown = registered && mayCarryGst;
    if (gstSection) gstSection.hidden = !gstShown;
    // Hidden choices are not sent, so a kind without GST keeps its accounts' own codes.
    setGstInputsEnabled(gstShown);

    var taxCode = taxSelect && gstShown ? taxSelect.value : "GST";
    var applies = gstShown && taxCode === "GST" && accountGstCode(business) === "GST" && !SETTLES_ONLY[business];
    if (amountHint && registered) {
      amountHint.textContent = gstShown && !inclusive()
        ? "The amount before GST; Quorva adds the GST on top."
        : "The total that changed hands, GST included.";
    }

    var cents = toCents(amountInput.value);
    if (cents === null || cents <= 0) {
      showGst("Enter an amount to see the GST.");
      showLines([]);
      return;
    }
    var parts = applies ? split(cents, inclusive()) : { net: cents, gst: 0, total: cents };
    if (applies) {
      showGst("Before GST " + money(parts.net) + " · GST " + money(parts.gst) + " · Total " + money(parts.total));
    } else if (NO_GST_CODES[taxCode]) {
      showGst("No GST is split out: you chose " + taxSelect.options[taxSelect.selectedIndex].textContent + ".");
    } else if (SETTLES_ONLY[business]) {
      showGst("No GST is split out: " + accountText(business) + " only settles the money.");
    } else {
      showGst("No GST is split out: " + accountText(business) + " carries no GST.");
    }

    var lines = [];
    var withGst = applies && parts.gst > 0;
    if (income) {
      lines.push({ code: debit, debit: parts.total });
      lines.push({ code: credit, credit: parts.net });
      if (withGst) lines.push({ code: GST_COLLECTED, credit: parts.gst });
    } else {
      lines.push({ code: debit, debit: parts.net });
      if (withGst) lines.push({ code: GST_PAID, debit: parts.gst });
      lines.push({ code: credit, credit: parts.total });
    }
    showLines(lines);
  }

  form.addEventListener("change", function (event) {
    var target = event.target;
    if (target.name === "type") {
      // A new kind starts from its own usual accounts.
      debitSelect.value = "";
      creditSelect.value = "";
      describeKind(target);
      if (accounts && target.value === "other") accounts.open = true;
    }
    update();
  });
  form.addEventListener("input", update);

  var initial = selectedKind();
  if (initial) describeKind(initial);
  update();
})();
