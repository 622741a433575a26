/* The chain picture: draws what the server computed in /audit/chain.json (one mark per day, the
 * health of each day's links, the register of entries) and, for a chosen entry, the proof from
 * /audit/chain/proof/{id}.json with the server's verdict. Nothing is hashed here.
 */
(function () {
  "use strict";

  var root = document.querySelector("[data-chain-root]");
  if (!root) return;
  var ribbon = root.querySelector("[data-ribbon]");
  var summary = root.querySelector("[data-ribbon-summary]");
  var register = document.querySelector("[data-register]");
  var registerSummary = document.querySelector("[data-register-summary]");
  var proof = document.querySelector("[data-proof]");

  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function money(value) {
    var negative = value < 0;
    var parts = Math.abs(value).toFixed(2).split(".");
    parts[0] = parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, ",");
    return (negative ? "-$" : "$") + parts.join(".");
  }

  function plural(count, one, many) {
    return count + " " + (count === 1 ? one : many);
  }

  function short(hash) {
    return hash ? hash.slice(0, 16) + "…" : "(none)";
  }

  function select(id) {
    var rows = register.querySelectorAll("tr");
    for (var i = 0; i < rows.length; i++) {
      rows[i].classList.toggle("is-selected", rows[i].getAttribute("data-entry") === String(id));
    }
    showProof(id);
  }

  function showProof(id) {
    var body = proof.querySelector("[data-proof-body]");
    var hint = proof.querySelector("[data-proof-hint]");
    hint.textContent = "Asking the server for the proof of entry #" + id + "…";
    fetch("/audit/chain/proof/" + id + ".json", { credentials: "same-origin" })
      .then(function (response) { return response.json(); })
      .then(function (data) {
        body.innerHTML = "";
        if (!data.found) {
          hint.textContent = data.reason;
          body.hidden = true;
          return;
        }
        hint.textContent = "Entry #" + data.entry_id + " is leaf " + (data.index + 1) + " of " + data.count + ".";
        var verdict = element("p", "chain-verdict " + (data.verified ? "is-ok" : "is-broken"),
          data.verified ? "The server walked this proof up to the root: the entry belongs to the record."
                        : "The server could not walk this proof up to the root.");
        verdict.setAttribute("data-proof-verified", data.verified ? "true" : "false");
        body.appendChild(verdict);
        var list = element("dl", "chain-proof-list");
        [["Record fingerprint", data.entry_hash], ["Chain fingerprint", data.chain_hash], ["Merkle root", data.root]]
          .forEach(function (pair) {
            list.appendChild(element("dt", "", pair[0]));
            list.appendChild(element("dd", "mono hash", pair[1] || "(none)"));
          });
        body.appendChild(list);
        var steps = element("ol", "chain-steps");
        data.proof.forEach(function (step) {
          var item = element("li", "chain-step chain-step-" + step.side);
          item.appendChild(element("span", "badge badge-muted", step.side === "none" ? "carried up" : "sibling on the " + step.side));
          if (step.hash) item.appendChild(element("code", "hash", short(step.hash)));
          steps.appendChild(item);
        });
        if (!data.proof.length) steps.appendChild(element("li", "muted", "The only entry: its leaf is the root."));
        body.appendChild(steps);
        body.appendChild(element("p", "muted small", data.method));
        body.hidden = false;
      })
      .catch(function () { hint.textContent = "The proof could not be fetched. Reload the page to try again."; });
  }

  function draw(data) {
    ribbon.innerHTML = "";
    var broken = 0;
    data.days.forEach(function (day, index) {
      if (index > 0) {
        var link = element("span", "chain-link" + (day.broken ? " is-broken" : ""));
        link.setAttribute("aria-hidden", "true");
        ribbon.appendChild(link);
      }
      var first = data.blocks.filter(function (block) { return block.id === day.first_id; })[0];
      var mark = element("button", "chain-day" + (day.broken ? " is-broken" : "") + (first && first.pack ? " is-packed" : ""));
      mark.type = "button";
      mark.setAttribute("role", "listitem");
      mark.setAttribute("data-day", day.date);
      mark.setAttribute("data-broken", day.broken ? "true" : "false");
      mark.title = day.date + ": " + plural(day.count, "entry", "entries") + ", " + money(day.amount) + " running total" +
        (day.broken ? " — a link is broken" : "");
      mark.appendChild(element("span", "chain-day-date", day.date.slice(5)));
      mark.appendChild(element("span", "chain-day-count", String(day.count)));
      mark.addEventListener("click", function () { select(day.first_id); });
      ribbon.appendChild(mark);
      if (day.broken) broken++;
    });
    if (!data.days.length) ribbon.appendChild(element("p", "muted", "No entries yet: the chain starts with the first one you post."));
    summary.textContent = plural(data.days.length, "day", "days") + (broken ? ", " + broken + " with a problem" : ", every link holds");

    register.innerHTML = "";
    data.blocks.forEach(function (block) {
      var row = element("tr");
      row.setAttribute("data-entry", String(block.id));
      if (!block.linked || !block.verified) row.className = "is-broken";
      row.appendChild(element("td", "nowrap", "#" + block.id));
      row.appendChild(element("td", "nowrap", block.date));
      var description = element("td", "chain-description", block.description || "—");
      if (block.status === "VOID") description.appendChild(element("span", "badge badge-muted", "Void"));
      row.appendChild(description);
      row.appendChild(element("td", "num", money(block.amount)));
      row.appendChild(element("td", "nowrap mono small", block.linked && block.verified ? "✓ " + block.hash.slice(0, 8) : "✗ broken"));
      row.addEventListener("click", function () { select(block.id); });
      register.appendChild(row);
    });
    registerSummary.textContent = data.blocks.length < data.total
      ? "The first " + data.blocks.length + " of " + data.total
      : plural(data.total, "entry", "entries");
  }

  fetch("/audit/chain.json", { credentials: "same-origin" })
    .then(function (response) {
      if (!response.ok) throw new Error("status " + response.status);
      return response.json();
    })
    .then(draw)
    .catch(function () { summary.textContent = "The chain could not be fetched. Reload the page to try again."; });
})();
