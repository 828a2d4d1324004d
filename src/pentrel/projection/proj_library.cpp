// PROJ is loaded when a coordinate system first asks for it, not when the
// program starts: PROJ and the libraries it needs (network, security and
// database libraries among them) take longer to load than a small image
// takes to convert, and most runs of the programs never call it.
#include <dlfcn.h>
#include <proj.h>
#include <proj_experimental.h>

#include <string>

#include "pentrel/platform/errors.h"
#include "pentrel/projection/detail/proj_library.h"

namespace pentrel {

namespace {

// The PROJ functions used here, found in the library once it is loaded.
struct ProjFunctions {
  decltype(&::proj_context_create) proj_context_create;
  decltype(&::proj_context_destroy) proj_context_destroy;
  decltype(&::proj_log_func) proj_log_func;
  decltype(&::proj_create) proj_create;
  decltype(&::proj_destroy) proj_destroy;
  decltype(&::proj_alter_name) proj_alter_name;
  decltype(&::proj_as_wkt) proj_as_wkt;
  decltype(&::proj_context_errno) proj_context_errno;
  decltype(&::proj_context_errno_string) proj_context_errno_string;
};

[[noreturn]] void RaiseNotLoaded() {
  const char* why = ::dlerror();
  throw Exception(std::string("PROJ cannot be loaded: ") + (why ? why : "unknown reason"));
}

template <class Function>
void Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (!function) RaiseNotLoaded();
}

ProjFunctions LoadProj() {
  // Loaded for the rest of the process, as a library linked to the
  // program would be; its symbols stay out of the global scope.
  void* library = ::dlopen(PENTREL_PROJ_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) RaiseNotLoaded();
  ProjFunctions f{};
  Find(library, "proj_context_create", f.proj_context_create);
  Find(library, "proj_context_destroy", f.proj_context_destroy);
  Find(library, "proj_log_func", f.proj_log_func);
  Find(library, "proj_create", f.proj_create);
  Find(library, "proj_destroy", f.proj_destroy);
  Find(library, "proj_alter_name", f.proj_alter_name);
  Find(library, "proj_as_wkt", f.proj_as_wkt);
  Find(library, "proj_context_errno", f.proj_context_errno);
  Find(library, "proj_context_errno_string", f.proj_context_errno_string);
  return f;
}

// Loads PROJ on the first call from any thread; a failed load is tried
// again on the next call.
const ProjFunctions& Proj() {
  static const ProjFunctions functions = LoadProj();
  return functions;
}

// A PROJ context of its own for each call: nothing is shared between
// threads, and PROJ's messages are kept for the error instead of printed.
class ProjSession {
 public:
  ProjSession() : proj_(Proj()), ctx_(proj_.proj_context_create()) {
    proj_.proj_log_func(ctx_, &last_message_, [](void* data, int level, const char* text) {
      if (level == PJ_LOG_ERROR && text) *static_cast<std::string*>(data) = text;
    });
  }
  ~ProjSession() {
    if (pj_) proj_.proj_destroy(pj_);
    proj_.proj_context_destroy(ctx_);
  }
  ProjSession(const ProjSession&) = delete;
  ProjSession& operator=(const ProjSession&) = delete;

  // Sets up the system that `definition` names; raises PROJ's refusal.
  // A PROJ string needs no database for this, a code such as EPSG:4326 does.
  void Create(const std::string& definition) {
    definition_ = definition;
    pj_ =
        proj_.proj_create(ctx_, (definition + (definition.starts_with("+") ? " +type=crs" : "")).c_str());
    if (!pj_) Fail();
  }

  // The WKT2 text of the system set up, titled `name`. Opens PROJ's
  // database (the names of ellipsoids and methods): the most costly step.
  std::string Wkt(const std::string& name) {
    if (!name.empty()) {
      PJ* named = proj_.proj_alter_name(ctx_, pj_, name.c_str());
      if (named) {
        proj_.proj_destroy(pj_);
        pj_ = named;
      }
    }
    const char* wkt = proj_.proj_as_wkt(ctx_, pj_, PJ_WKT2_2019, nullptr);
    if (!wkt) Fail();
    return wkt;
  }

 private:
  [[noreturn]] void Fail() {
    std::string why = last_message_;
    if (why.empty()) why = proj_.proj_context_errno_string(ctx_, proj_.proj_context_errno(ctx_));
    throw Exception("PROJ cannot set up " + definition_ + ": " + why);
  }

  const ProjFunctions& proj_;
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
