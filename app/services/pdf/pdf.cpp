#include "services/pdf/pdf.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "services/pdf/process.hpp"
#include "services/pdf/worker.hpp"

namespace quorva::pdf {

namespace {

namespace fs = std::filesystem;

constexpr auto document_time_limit = std::chrono::seconds(120);
constexpr auto probe_time_limit = std::chrono::seconds(60);
constexpr int exit_cannot_load = 3;  // the renderer's own libraries failed to load
// A renderer is replaced after this many documents, so whatever it holds on to stays small.
constexpr int documents_per_renderer = 300;

// Run by the renderer's own Python with weasyprint's API rather than its command
// line, because only the API lets us choose what may be fetched: data: URLs are
// decoded here, every other address is refused. It stays running and renders one
// document after another (worker.hpp has the exchange): the HTML arrives on standard
// input, the PDF or a one-line failure leaves on standard output.
constexpr const char* render_program = R"PY(
import sys
try:
    import weasyprint
except Exception as error:
    sys.stderr.write('%s\n' % error)
    sys.exit(3)
import base64
import hashlib
import urllib.parse

def fetch_data_only(url, timeout=10, ssl_context=None):
    if url[:5].lower() != 'data:':
        raise ValueError('only data: addresses may be used in a document')
    header, comma, payload = url[5:].partition(',')
    if not comma:
        raise ValueError('malformed data: address')
    parameters = [part.strip() for part in header.split(';')]
    body = urllib.parse.unquote_to_bytes(payload)
    if any(part.lower() == 'base64' for part in parameters[1:]):
        body = base64.b64decode(body)
    result = {'string': body, 'mime_type': parameters[0].lower() or 'text/plain'}
    for part in parameters[1:]:
        if part.lower().startswith('charset='):
            result['encoding'] = part.split('=', 1)[1]
    return result

# Cutting a CFF font down to a document's glyphs was most of the time of every document.
# Each font file is cut once to its Latin letters (macrons included), punctuation and
# currency signs plus the first document's glyphs; a later document whose glyphs that
# subset holds embeds it as it is (glyph ids are kept, so one subset serves them all);
# a document with other glyphs adds them and the font is cut again. Fonts with
# variations or colour glyphs are left to the renderer. Once the first document (usually
# the availability probe) is answered, a warm-up document in the documents' own font stack
# (templates/print/document_style.html), weights and figures makes those subsets while the
# renderer would otherwise wait.
def keep_font_subsets():
    try:
        from weasyprint.pdf import stream
        original = stream.Font.clean
    except Exception:
        return
    kept = {}

    def common_glyphs(font):
        best = font.ttfont.getBestCmap() or {}
        return {font.ttfont.getGlyphID(name): chr(code) for code, name in best.items()
                if 0x20 <= code < 0x180 or 0x2000 <= code < 0x2070 or 0x20a0 <= code < 0x20c0
                or code in (0x2122, 0x2212)}

    def clean(font, cmap):
        try:
            plain = (font.ttfont is None or not cmap or font.bitmap or font.png or font.svg
                     or 'fvar' in font.ttfont)
        except Exception:
            plain = True
        if plain:
            return original(font, cmap)
        key = hashlib.sha256(font.file_content).digest()
        known = kept.get(key)
        if known is not None and known[0].issuperset(cmap):
            font.file_content = known[1]
            return None
        # A glyph the subset lacks (an alternate such as a tabular figure) joins it for good.
        wider = {**(known[2] if known is not None else common_glyphs(font)), **cmap}
        original(font, wider)
        kept[key] = (frozenset(wider), font.file_content, wider)
        return None

    stream.Font.clean = clean

keep_font_subsets()
warm_up = ''.join(
    '<p style="font-weight: %d">Tax invoice M\u0101ori 0123456789 $,.-() <span style="font-variant-numeric: '
    'tabular-nums">0123456789 $,.-()</span></p>' % weight for weight in (400, 600, 700))
warm_up = ('<html><body style="font-family: Inter, \'Helvetica Neue\', Arial, \'DejaVu Sans\', sans-serif">' +
           warm_up + '</body></html>')
source = sys.stdin.buffer
answers = sys.stdout.buffer
while True:
    header = source.readline()
    if not header:
        break
    html = source.read(int(header)).decode('utf-8', 'replace')
    try:
        status = 0
        body = weasyprint.HTML(string=html, url_fetcher=fetch_data_only).write_pdf()
    except Exception as error:
        status = 1
        body = ('%s: %s' % (type(error).__name__, error)).replace('\n', ' ').encode('utf-8', 'replace')
    answers.write(b'%d %d\n' % (status, len(body)))
    answers.write(body)
    answers.flush()
    if warm_up:  # once, after the first answer (usually the availability probe's)
        try:
            weasyprint.HTML(string=warm_up, url_fetcher=fetch_data_only).write_pdf()
        except Exception:
            pass
        warm_up = None
)PY";

// Where the renderer is: the Python interpreter that weasyprint itself runs on.
struct Location {
  bool found = false;
  std::string interpreter;
  std::string error;  // why it was not found
};

// `name` in the directories of PATH. Only absolute directories count: an empty
// or relative entry would mean whatever folder the server was started in.
std::optional<fs::path> find_on_search_path(const std::string& name) {
  std::string search_path;
  if (const char* given = std::getenv("PATH")) {
    search_path = given;
  } else {
    // No PATH at all: the system's default search path, as execvp and the shells use.
    search_path.resize(::confstr(_CS_PATH, nullptr, 0));
    if (!search_path.empty()) ::confstr(_CS_PATH, search_path.data(), search_path.size());
    search_path = search_path.c_str();
  }
  for (const std::string& directory : text::split(search_path, ':')) {
    if (directory.empty() || directory.front() != '/') continue;
    fs::path candidate = fs::path(directory) / name;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The program named by the script's first line ("#!/usr/bin/python3", or
// "#!/usr/bin/env python3"), so the API is run by the very Python that has
// weasyprint installed, whatever python3 the search path finds first.
Location locate_uncached() {
  std::optional<fs::path> script = find_on_search_path("weasyprint");
  if (!script) return {false, "", "weasyprint was not found on the search path"};
  std::ifstream file(*script, std::ios::binary);
  std::string first_line;
  std::getline(file, first_line);
  if (first_line.rfind("#!", 0) != 0) {
    return {false, "", script->string() + " is not a Python program this server can drive"};
  }
  std::vector<std::string> words;
  for (const std::string& word : text::split(text::replace_all(first_line.substr(2), "\t", " "), ' ')) {
    if (!text::trim(word).empty()) words.push_back(text::trim(word));
  }
  if (words.empty()) return {false, "", script->string() + " names no interpreter"};
  std::string interpreter = words.front();
  if (fs::path(interpreter).filename() == "env") {
    interpreter.clear();
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (words[i].front() == '-' || words[i].find('=') != std::string::npos) continue;
      if (std::optional<fs::path> found = find_on_search_path(words[i])) interpreter = found->string();
      break;
    }
    if (interpreter.empty()) return {false, "", "the interpreter of " + script->string() + " was not found"};
  }
  if (interpreter.front() != '/') return {false, "", script->string() + " names no usable interpreter"};
  return {true, interpreter, ""};
}

// Looked up on first use and remembered.
const Location& location() {
  static std::once_flag once;
  static Location* found = nullptr;  // never destroyed: a detached probe may still read it at exit
  std::call_once(once, [] { found = new Location(locate_uncached()); });
  return *found;
}

// The remembered probe answer. Heap-held and never destroyed, for the same reason.
struct ProbeState {
  std::mutex mutex;
  std::optional<Availability> known;
  bool background_started = false;
};

ProbeState& probe_state() {
  static ProbeState* state = new ProbeState;
  return *state;
}

void remember(const Availability& answer) {
  ProbeState& state = probe_state();
  std::lock_guard lock(state.mutex);
  if (!state.known) state.known = answer;
}

// The renderer's last words: its last non-empty line on standard error.
std::string last_line(const std::string& errors) {
  std::string last;
  for (const std::string& line : text::split(errors, '\n')) {
    if (!text::trim(line).empty()) last = text::trim(line);
  }
  return text::cut_utf8(last, 400);
}

std::string failure_text(const ChildRun& run) {
  if (!run.started) return run.start_error;
  if (run.timed_out) return "the renderer took longer than it is allowed and was stopped";
  if (std::string said = last_line(run.errors); !said.empty()) return said;
  if (run.signal != 0) return "the renderer was stopped by signal " + std::to_string(run.signal);
  if (run.exit_code != 0) return "the renderer stopped with status " + std::to_string(run.exit_code);
  return "the renderer gave no PDF";
}

bool cannot_load(const ChildRun& run) { return !run.started || (!run.timed_out && run.exit_code == exit_cannot_load); }

bool gave_pdf(const ChildRun& run) { return run.succeeded() && run.output.rfind("%PDF-", 0) == 0; }

// The one renderer kept running for this server. Heap-held and never destroyed: a detached
// probe may still use it at exit; stop_renderer() ends its process.
Worker& worker() {
  static Worker* kept = new Worker(renderer_arguments(), documents_per_renderer);
  return *kept;
}

// One document through the kept renderer. A renderer that was already running and ended
// without answering (killed, or it crashed between documents) is replaced once; a fresh one
// that fails, or one that ran too long, is reported as it is.
ChildRun run_renderer(std::string_view html, std::chrono::milliseconds limit) {
  Worker::Answer answer = worker().render(html, limit);
  const bool died_unanswered = answer.run.started && !answer.run.timed_out && !answer.answered;
  if (!answer.fresh && died_unanswered) answer = worker().render(html, limit);
  return std::move(answer.run);
}

Availability probe() {
  const Location& where = location();
  if (!where.found) return {false, "PDF output needs a library that is not installed here (" + where.error + ")."};
  ChildRun run = run_renderer("<p>quorva</p>", probe_time_limit);
  if (cannot_load(run)) {
    return {false, "PDF output needs a library that is not installed here (" + failure_text(run) + ")."};
  }
  if (!gave_pdf(run)) return {false, "PDF output is not working on this computer (" + failure_text(run) + ")."};
  return {true, ""};
}

std::string cannot_load_message(const std::string& error) {
  return "PDF output needs the weasyprint renderer and its libraries, which are not installed on this computer (" +
         error + "). Use Print instead, or install them and try again.";
}

}  // namespace

std::vector<std::string> renderer_arguments() {
  const Location& where = location();
  if (!where.found) return {};
  return {where.interpreter, "-I", "-c", render_program};
}

void stop_renderer() { worker().stop(); }

long renderer_process_id() { return static_cast<long>(worker().process_id()); }

Availability available() {
  if (std::optional<Availability> known = available_if_known()) return *known;
  remember(probe());
  return *available_if_known();
}

std::optional<Availability> available_if_known() {
  ProbeState& state = probe_state();
  std::lock_guard lock(state.mutex);
  return state.known;
}

bool offered() {
  if (std::optional<Availability> known = available_if_known()) return known->works;
  const Location& where = location();
  if (!where.found) {
    remember({false, "PDF output needs a library that is not installed here (" + where.error + ")."});
    return false;
  }
  ProbeState& state = probe_state();
  bool start = false;
  {
    std::lock_guard lock(state.mutex);
    start = !state.background_started;
    state.background_started = true;
  }
  if (start) std::thread([] { available(); }).detach();
  return true;
}

std::string render(std::string_view html) {
  const Location& where = location();
  if (!where.found) throw PdfUnavailable(cannot_load_message(where.error));
  ChildRun run = run_renderer(html, document_time_limit);
  if (cannot_load(run)) {
    remember({false, "PDF output needs a library that is not installed here (" + failure_text(run) + ")."});
    throw PdfUnavailable(cannot_load_message(failure_text(run)));
  }
  if (!gave_pdf(run)) throw PdfUnavailable("That document could not be created: " + failure_text(run));
  return std::move(run.output);
}

}  // namespace quorva::pdf
