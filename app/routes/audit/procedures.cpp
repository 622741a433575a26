// The assurance screens: the whole programme, one procedure's working paper, and that paper as
// CSV. Every request runs every procedure afresh on the rows; nothing is kept between requests.

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "routes/registry.hpp"
#include "services/audit/procedures/procedures.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

json records_of(const std::vector<procedures::Procedure>& all) {
  json records = json::array();
  for (const procedures::Procedure& procedure : all) records.push_back(procedures::procedure_record(procedure));
  return records;
}

web::Response procedures_page(RequestContext& context) {
  const std::vector<procedures::Procedure> all = procedures::run_procedures(context.unit());
  long long exceptions = 0;
  for (const procedures::Procedure& procedure : all) exceptions += procedure.status == "exception" ? 1 : 0;
  return context.render("audit/procedures.html", {{"procedures", records_of(all)},
                                                  {"exceptions", exceptions},
                                                  {"checks", static_cast<long long>(all.size())}});
}

// "/audit/working-paper/{code}" and "{code}.csv": codes are matched upper-cased.
web::Response working_paper(RequestContext& context) {
  std::string segment = context.request.path_params.at("file");
  const bool csv = segment.size() > 4 && text::to_lower(segment.substr(segment.size() - 4)) == ".csv";
  if (csv) segment.resize(segment.size() - 4);
  std::string code;
  for (char c : segment) code += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  const std::vector<procedures::Procedure> all = procedures::run_procedures(context.unit());
  const procedures::Procedure* found = nullptr;
  for (const procedures::Procedure& procedure : all) {
    if (procedure.code == code) found = &procedure;
  }
  if (csv) {
    if (!found) throw web::HttpError(404, "No such working paper");
    web::Response response = RequestContext::text(procedures::working_paper_csv(*found), "text/csv; charset=utf-8");
    // The name comes from the procedure's own code, never from the address typed.
    response.set_header("Content-Disposition", "attachment; filename=\"quorva-" + found->code + ".csv\"");
    return response;
  }
  if (!found) return RequestContext::redirect("/audit/procedures", "There is no working paper with that code.", "error");
  return context.render("audit/working_paper.html",
                        {{"procedure", procedures::procedure_record(*found)}, {"procedures", records_of(all)}});
}

}  // namespace

void register_audit_procedures(web::Router& router) {
  router.get("/audit/procedures", procedures_page);
  router.get("/audit/working-paper/{file}", working_paper);
}

}  // namespace quorva::routes
