// The practice businesses and books from somebody else: the list, starting or continuing a
// practice business, importing books, going back to the user's own books, and the download of a
// business as it comes with the program. The server never changes books itself: these routes end
// on the switching page, which asks the desktop program to restart on the chosen folder.

#include <fstream>
#include <sstream>

#include "core/text.hpp"
#include "routes/registry.hpp"
#include "services/practice/imports/imports.hpp"
#include "services/practice/training/training.hpp"
#include "web/application.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;
namespace fs = std::filesystem;

namespace {

constexpr const char* training_path = "/training";

struct OpenBooks {
  training::Current current;
  fs::path home;
};

OpenBooks open_books(RequestContext& context) {
  const fs::path& data_dir = context.app.locations().data_dir;
  OpenBooks books{training::current(context.unit(), data_dir), {}};
  books.home = training::home(books.current, data_dir);
  return books;
}

json profile_record(const training::Profile& profile) {
  return json{{"slug", profile.slug},           {"trade", profile.trade},          {"teaches", profile.teaches},
              {"try_these", profile.try_these}, {"entries", profile.entries},      {"documents", profile.documents},
              {"contacts", profile.contacts},   {"bank_lines", profile.bank_lines}};
}

// The target in single quotes for a POSIX shell, each quote inside written '\''.
std::string shell_quoted(const std::string& text) { return "'" + text::replace_all(text, "'", "'\\''") + "'"; }

web::Response switching(RequestContext& context, const fs::path& target, const std::string& business,
                        const std::string& story) {
  return context.render(
      "training/switching.html",
      {{"target", target.string()},
       {"target_display", training::home_display(target)},
       {"browser_command", "QUORVA_DATA_DIR=" + shell_quoted(target.string()) + " quorva-server --open"},
       {"business", business},
       {"story", story}});
}

web::Response index(RequestContext& context) {
  const OpenBooks books = open_books(context);
  const std::string open_slug = training::training_slug(books.current);
  json rows = json::array();
  for (const training::Profile& profile : training::available(context.app.locations().profiles_dir)) {
    rows.push_back({{"profile", profile_record(profile)},
                    {"started", training::prepared(profile.slug, books.home)},
                    {"open", !open_slug.empty() && profile.slug == open_slug}});
  }
  return context.render("training/index.html", {{"rows", rows},
                                                {"current", open_slug},
                                                {"current_title", books.current.title},
                                                {"current_kind", books.current.kind},
                                                {"home", books.home.string()},
                                                {"home_display", training::home_display(books.home)},
                                                {"imported", training::imported_names(books.home)}});
}

web::Response start(RequestContext& context) {
  const std::string slug = context.request.form_value("slug");
  const bool fresh = !context.request.form_value("fresh").empty();
  const auto profile = training::find(context.app.locations().profiles_dir, slug);
  if (!profile)
    return RequestContext::redirect(training_path, "There is no training business with that name.", "error");
  const OpenBooks books = open_books(context);
  if (fresh && training::training_slug(books.current) == slug) {
    return RequestContext::redirect(
        training_path,
        "You are working in this business now. Open another one, or your own books, before starting it over.", "error");
  }
  const bool continuing = training::prepared(slug, books.home) && !fresh;
  context.return_on_failure(training_path);
  const fs::path folder = training::prepare(*profile, books.home, fresh);
  return switching(context, folder, profile->trade,
                   continuing ? "Opening the practice books where you left them."
                              : "Setting up the practice books for the first time.");
}

web::Response leave(RequestContext& context) {
  const OpenBooks books = open_books(context);
  if (!books.current.elsewhere()) return RequestContext::redirect("/", "You are already looking at your own books.");
  return switching(context, books.home, "your own books", "Opening your own books.");
}

web::Response import(RequestContext& context) {
  web::Request& request = context.request;
  web::UploadedFile* upload = nullptr;
  for (web::UploadedFile& file : request.files) {
    if (file.field == "document") upload = &file;
  }
  if (upload == nullptr || upload->filename.empty()) {
    return RequestContext::redirect(training_path, "Choose a file to import.", "error");
  }
  std::string label = text::trim(request.form_value("name"));
  if (label.empty()) label = text::trim(fs::path(upload->filename).filename().stem().string());
  const OpenBooks books = open_books(context);
  context.return_on_failure(training_path);
  const fs::path folder = imports::import_upload(upload->content, label, books.home);
  if (label.empty()) label = "Imported books";
  return switching(context, folder, label, "Opening " + label + ".");
}

web::Response download(RequestContext& context) {
  const std::string file = context.request.path_params.at("file");
  constexpr std::string_view suffix = ".db";
  const bool named =
      file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
  const std::string slug = named ? file.substr(0, file.size() - suffix.size()) : std::string();
  const auto profile = named ? training::find(context.app.locations().profiles_dir, slug) : std::nullopt;
  if (!profile) throw web::HttpError(404, "No such training business");
  std::ifstream in(profile->database, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (!in) throw web::HttpError(404, "No such training business");
  web::Response response = RequestContext::text(bytes.str(), "application/vnd.sqlite3");
  response.set_header("Content-Disposition", "attachment; filename=\"quorva-" + slug + ".db\"");
  return response;
}

}  // namespace

void register_training(web::Router& router) {
  router.get(training_path, index);
  router.post("/training/start", start);
  router.post("/training/leave", leave);
  router.post("/training/import", import);
  router.get("/training/{file}", download);
}

}  // namespace quorva::routes
