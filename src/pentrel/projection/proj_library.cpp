#include <proj.h>
#include <proj_experimental.h>

#include <string>

#include "pentrel/platform/errors.h"
#include "pentrel/projection/detail/proj_library.h"

namespace pentrel {

namespace {

// A PROJ context of its own for each call: nothing is shared between
// threads, and PROJ's messages are kept for the error instead of printed.
class ProjSession {
 public:
  ProjSession() : ctx_(proj_context_create()) {
    proj_log_func(ctx_, &last_message_, [](void* data, int level, const char* text) {
      if (level == PJ_LOG_ERROR && text) *static_cast<std::string*>(data) = text;
    });
  }
  ~ProjSession() {
    if (pj_) proj_destroy(pj_);
    proj_context_destroy(ctx_);
  }
  ProjSession(const ProjSession&) = delete;
  ProjSession& operator=(const ProjSession&) = delete;

  // Sets up the system that `definition` names; raises PROJ's refusal.
  // A PROJ string needs no database for this, a code such as EPSG:4326 does.
  void Create(const std::string& definition) {
    definition_ = definition;
    pj_ =
        proj_create(ctx_, (definition + (definition.starts_with("+") ? " +type=crs" : "")).c_str());
    if (!pj_) Fail();
  }

  // The WKT2 text of the system set up, titled `name`. Opens PROJ's
  // database (the names of ellipsoids and methods): the most costly step.
  std::string Wkt(const std::string& name) {
    if (!name.empty()) {
      PJ* named = proj_alter_name(ctx_, pj_, name.c_str());
      if (named) {
        proj_destroy(pj_);
        pj_ = named;
      }
    }
    const char* wkt = proj_as_wkt(ctx_, pj_, PJ_WKT2_2019, nullptr);
    if (!wkt) Fail();
    return wkt;
  }

 private:
  [[noreturn]] void Fail() {
    std::string why = last_message_;
    if (why.empty()) why = proj_context_errno_string(ctx_, proj_context_errno(ctx_));
    throw Exception("PROJ cannot set up " + definition_ + ": " + why);
  }

  PJ_CONTEXT* ctx_;
  PJ* pj_ = nullptr;
  std::string definition_;
  std::string last_message_;
};

}  // namespace

bool ProjLibraryPresent() { return true; }

void ProjCheckDefinition(const std::string& definition) { ProjSession().Create(definition); }

std::string ProjWktText(const std::string& definition, const std::string& name) {
  ProjSession proj;
  proj.Create(definition);
  return proj.Wkt(name);
}

}  // namespace pentrel
