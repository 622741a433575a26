#pragma once
// HTML to PDF, through the weasyprint program installed on this computer.
//
// The renderer is looked for on the search path the first time it is needed
// (never at start-up, so the books open on a machine without it) and the answer
// is remembered for the life of the process. Documents are rendered by one
// child process started with an argument list (no shell) on first use and kept
// running: one document at a time, the HTML on its standard input and the PDF on
// its standard output, each under a time limit. It is replaced when it dies
// (a document it was rendering is tried once more on a fresh one), runs past a
// document's limit, or has rendered a few hundred documents.
//
// Documents must be self-contained: the renderer fetches nothing. Every
// address in the HTML other than a data: URL (files, http, https, ...) is
// refused, so a setting such as a letterhead logo can never make it read a
// file or reach the network.
//
// Who calls what:
//   - pages ask `offered()` whether to show a PDF button (web/guard can_save_pdf);
//   - PDF routes call `render()` (or pdf_documents' report_pdf) and let
//     PdfUnavailable reach the error pages, which answer 503.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorva::pdf {

// No PDF can be made: the renderer is missing or broken, or this document
// failed. The message is a whole sentence for the user.
class PdfUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether PDF output works here; `reason` is empty when it works.
struct Availability {
  bool works = false;
  std::string reason;
};

// The availability probe: finds the renderer and renders "<p>quorva</p>". Slow
// the first time (about a second), then answered from memory for the life of
// the process; a renderer installed later is noticed after a restart.
Availability available();

// The probe's answer when known; nothing while it has not finished.
std::optional<Availability> available_if_known();

// Whether pages should offer a PDF button, without ever waiting: the probe's
// answer when known; before that, whether the renderer is on the search path,
// with the probe started in the background so the answer firms up shortly.
bool offered();

// The PDF of a complete, self-contained HTML document (UTF-8), as bytes.
// Throws PdfUnavailable: "PDF output needs ... Use Print instead, or install
// them and try again." when the renderer cannot be loaded, and "That document
// could not be created: {error}" when this document fails or runs too long.
std::string render(std::string_view html);

// Ends the kept renderer process, if one runs; the next document starts another. Called when
// the server stops.
void stop_renderer();

// The kept renderer's process id, or 0 while none runs (for tests and diagnostics).
long renderer_process_id();

}  // namespace quorva::pdf

// The rest of the module's public interface.
#include "services/pdf/documents.hpp"
