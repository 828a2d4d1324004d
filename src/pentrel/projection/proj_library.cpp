// PROJ is loaded when a coordinate system or a transformation first asks for it, not when the
// program starts: PROJ and the libraries it needs (network, security and
// database libraries among them) take longer to load than a small image
// takes to convert, and most runs of the programs never call it.
// The Windows programs have PROJ linked in (PENTREL_PROJ_LINKED) and its
// database proj.db in the folder "proj" beside them.
#ifdef PENTREL_PROJ_LINKED
#ifdef _WIN32
#include <windows.h>
#endif
#else
#include <dlfcn.h>
#endif
#include <proj.h>
#include <proj_experimental.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pentrel/platform/errors.h"
#include "pentrel/projection/detail/proj_library.h"
#include "pentrel/projection/proj_transform.h"

namespace pentrel {

namespace {

// The PROJ functions used here.
#define PENTREL_PROJ_FUNCTIONS(X)                                               \
  X(proj_context_create) X(proj_context_destroy) X(proj_context_set_search_paths) \
  X(proj_log_func) X(proj_create) X(proj_destroy) X(proj_alter_name) X(proj_as_wkt) \
  X(proj_as_proj_string) X(proj_context_errno) X(proj_context_errno_string)       \
  X(proj_crs_get_geodetic_crs) X(proj_create_crs_to_crs_from_pj)                  \
  X(proj_normalize_for_visualization) X(proj_trans_generic) X(proj_errno_reset)

struct ProjFunctions {
#define PENTREL_PROJ_MEMBER(name) decltype(&::name) name;
  PENTREL_PROJ_FUNCTIONS(PENTREL_PROJ_MEMBER)
#undef PENTREL_PROJ_MEMBER
};

#ifdef PENTREL_PROJ_LINKED

ProjFunctions LoadProj() {
  ProjFunctions f{};
#define PENTREL_PROJ_TAKE(name) f.name = &::name;
  PENTREL_PROJ_FUNCTIONS(PENTREL_PROJ_TAKE)
#undef PENTREL_PROJ_TAKE
  return f;
}

#else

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
#define PENTREL_PROJ_FIND(name) Find(library, #name, f.name);
  PENTREL_PROJ_FUNCTIONS(PENTREL_PROJ_FIND)
#undef PENTREL_PROJ_FIND
  return f;
}

#endif

#undef PENTREL_PROJ_FUNCTIONS

// Loads PROJ on the first call from any thread; a failed load is tried
// again on the next call.
const ProjFunctions& Proj() {
  static const ProjFunctions functions = LoadProj();
  return functions;
}

#if defined(PENTREL_PROJ_LINKED) && defined(_WIN32)
// Text of a path in UTF-8, as PROJ and the error messages take it.
std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The folder that holds PROJ's database for the Windows programs: "proj"
// beside the program. Empty where the program's own path is not known.
std::filesystem::path FindProjDataFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return {};
    if (size < path.size()) {
      path.resize(size);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path() / "proj";
}

// Points the context `ctx` at PROJ's database beside the program (and at
// nothing else: PROJ's own places and environment variables are not
// read); raises FileError naming the database where it is missing.
void UseProjDataBesideProgram(const ProjFunctions& proj, PJ_CONTEXT* ctx) {
  static const std::filesystem::path folder = FindProjDataFolder();
  const std::filesystem::path database = folder / "proj.db";
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_regular_file(database, error))
    throw FileError("PROJ's database is missing (it belongs in the folder proj beside the program)",
                    Utf8Path(database));
  const std::string text = Utf8Path(folder);
  const char* paths[] = {text.c_str()};
  proj.proj_context_set_search_paths(ctx, 1, paths);
}
#endif

// A way between two systems that changes no coordinate but for the order
// of the axes and the angle unit: its steps, each a swap of the axes, a
// factor on both, or a geographic system's longitude and latitude taken
// as they are (radians, latitudes beyond the poles having no position).
struct PlainStep {
  enum Kind { kSwap, kScale, kGeographic } kind;
  double factor = 1;
};
using PlainWay = std::vector<PlainStep>;

// Whether a word of a geographic step leaves the coordinates alone: the
// ellipsoid's name and size, and a unit of one metre.
bool NamesOnly(const std::string& word) {
  static const char* const kKept[] = {"+ellps=", "+R=", "+a=", "+b=", "+rf=", "+f=", "+datum="};
  if (word == "+no_defs") return true;
  for (const char* kept : kKept)
    if (word.starts_with(kept)) return word != "+datum=" && !word.ends_with("=");
  if (word.starts_with("+to_meter=")) {
    const std::string value = word.substr(10);
    char* end = nullptr;
    const double meter = std::strtod(value.c_str(), &end);
    return end != value.c_str() && *end == '\0' && meter == 1.0;
  }
  return false;
}

// Reads PROJ's own text of a way (a single operation or a pipeline of
// steps) and gives the plain way it amounts to, or none where any step
// does more than swap the axes, convert degrees and radians or name a
// geographic system's ellipsoid (a datum shift, a projection, a step with
// options not known here).
std::optional<PlainWay> ReadPlainWay(const std::string& text) {
  // The factor PROJ converts degrees to radians with.
  constexpr double kDegree = 0.017453292519943296;
  std::istringstream words(text);
  std::vector<std::vector<std::string>> steps(1);
  for (std::string word; words >> word;) {
    if (word == "+step")
      steps.emplace_back();
    else
      steps.back().push_back(word);
  }
  // A pipeline: its own words are "+proj=pipeline" alone, its steps follow.
  if (steps.size() > 1) {
    if (steps.front() != std::vector<std::string>{"+proj=pipeline"}) return std::nullopt;
    steps.erase(steps.begin());
  }
  PlainWay way;
  for (const auto& step : steps) {
    if (step.empty() || !step.front().starts_with("+proj=")) return std::nullopt;
    const std::string method = step.front().substr(6);
    bool inverse = false;
    std::string order, in, out;
    std::vector<std::string> others;
    for (std::size_t i = 1; i < step.size(); ++i) {
      const std::string& word = step[i];
      if (word == "+inv")
        inverse = true;
      else if (word.starts_with("+order="))
        order = word.substr(7);
      else if (word.starts_with("+xy_in="))
        in = word.substr(7);
      else if (word.starts_with("+xy_out="))
        out = word.substr(8);
      else
        others.push_back(word);
    }
    const bool only_others = order.empty() && in.empty() && out.empty();
    if (method == "noop" && only_others && others.empty()) continue;
    if (method == "axisswap" && in.empty() && out.empty() && others.empty()) {
      if (order == "2,1")
        way.push_back({PlainStep::kSwap});
      else if (order != "1,2")
        return std::nullopt;
      continue;
    }
    if (method == "unitconvert" && order.empty() && others.empty()) {
      if (inverse) std::swap(in, out);
      if (in == out && (in == "deg" || in == "rad")) continue;
      if (in == "deg" && out == "rad")
        way.push_back({PlainStep::kScale, kDegree});
      else if (in == "rad" && out == "deg")
        way.push_back({PlainStep::kScale, 1 / kDegree});
      else
        return std::nullopt;
      continue;
    }
    if ((method == "latlong" || method == "longlat" || method == "lonlat" ||
         method == "latlon") && only_others &&
        std::all_of(others.begin(), others.end(), NamesOnly)) {
      way.push_back({PlainStep::kGeographic});
      continue;
    }
    return std::nullopt;
  }
  return way;
}

// A PROJ context of its own for each call: nothing is shared between
// threads, and PROJ's messages are kept for the error instead of printed.
class ProjSession {
 public:
  ProjSession() : proj_(Proj()), ctx_(proj_.proj_context_create()) {
    proj_.proj_log_func(ctx_, &last_message_, [](void* data, int level, const char* text) {
      if (level == PJ_LOG_ERROR && text) *static_cast<std::string*>(data) = text;
    });
#if defined(PENTREL_PROJ_LINKED) && defined(_WIN32)
    try {
      UseProjDataBesideProgram(proj_, ctx_);
    } catch (...) {
      proj_.proj_context_destroy(ctx_);
      throw;
    }
#endif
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
    pj_ = CreateSystem(definition);
  }

  // Sets up the way from the system `from` (or the geographic system it is
  // based on) to the system `to`, east or longitude first in both.
  void CreateTransform(const std::string& from, const std::string& to, bool from_geographic) {
    definition_ = "the way from " + from + " to " + to;
    PJ* source = CreateSystem(from);
    if (from_geographic) {
      PJ* geographic = proj_.proj_crs_get_geodetic_crs(ctx_, source);
      proj_.proj_destroy(source);
      if (!geographic) Fail();
      source = geographic;
    }
    PJ* target = nullptr;
    try {
      target = CreateSystem(to);
    } catch (...) {
      proj_.proj_destroy(source);
      throw;
    }
    PJ* way = proj_.proj_create_crs_to_crs_from_pj(ctx_, source, target, nullptr, nullptr);
    proj_.proj_destroy(source);
    proj_.proj_destroy(target);
    if (!way) Fail();
    pj_ = proj_.proj_normalize_for_visualization(ctx_, way);
    proj_.proj_destroy(way);
    if (!pj_) Fail();
    // A way that only renames the ellipsoid (a sphere's longitude and
    // latitude taken as WGS 84's, as PROJ's ballpark way does) is decided
    // from PROJ's own text of it and then skips PROJ for the positions.
    if (const char* text = proj_.proj_as_proj_string(ctx_, pj_, PJ_PROJ_5, nullptr))
      plain_ = ReadPlainWay(text);
  }

  bool Plain() const { return plain_.has_value(); }

  // Takes PROJ for the positions even where the way is plain.
  void KeepProj() { plain_.reset(); }

  // The positions through the way set up, in place; NaN where PROJ finds
  // no position.
  void Transform(std::span<double> x, std::span<double> y) const {
    const std::size_t n = std::min(x.size(), y.size());
    if (n == 0) return;
    if (plain_) {
      for (const PlainStep& step : *plain_) {
        switch (step.kind) {
          case PlainStep::kSwap:
            for (std::size_t i = 0; i < n; ++i) std::swap(x[i], y[i]);
            break;
          case PlainStep::kScale:
            for (std::size_t i = 0; i < n; ++i) {
              x[i] *= step.factor;
              y[i] *= step.factor;
            }
            break;
          case PlainStep::kGeographic:
            for (std::size_t i = 0; i < n; ++i)
              if (!(std::abs(y[i]) <= std::numbers::pi / 2)) x[i] = y[i] = HUGE_VAL;
            break;
        }
      }
    } else {
      proj_.proj_errno_reset(pj_);
      proj_.proj_trans_generic(pj_, PJ_FWD, x.data(), sizeof(double), n, y.data(), sizeof(double),
                               n, nullptr, 0, 0, nullptr, 0, 0);
      proj_.proj_errno_reset(pj_);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
        x[i] = y[i] = std::numeric_limits<double>::quiet_NaN();
    }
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
  PJ* CreateSystem(const std::string& definition) {
    PJ* pj = proj_.proj_create(
        ctx_, (definition + (definition.starts_with("+") ? " +type=crs" : "")).c_str());
    if (!pj) {
      definition_ = definition;
      Fail();
    }
    return pj;
  }

  [[noreturn]] void Fail() {
    std::string why = last_message_;
    if (why.empty()) why = proj_.proj_context_errno_string(ctx_, proj_.proj_context_errno(ctx_));
    throw Exception("PROJ cannot set up " + definition_ + ": " + why);
  }

  const ProjFunctions& proj_;
  PJ_CONTEXT* ctx_;
  PJ* pj_ = nullptr;
  std::optional<PlainWay> plain_;  // set where the way changes no coordinate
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

struct ProjTransform::State {
  ProjSession proj;
};

ProjTransform::ProjTransform(const std::string& from, const std::string& to, bool from_geographic)
    : state_(std::make_unique<State>()) {
  state_->proj.CreateTransform(from, to, from_geographic);
}

ProjTransform::~ProjTransform() = default;

bool ProjTransform::ChangesNoCoordinate() const { return state_->proj.Plain(); }

void ProjTransform::AlwaysThroughProj() { state_->proj.KeepProj(); }

void ProjTransform::Transform(std::span<double> x, std::span<double> y) const {
  state_->proj.Transform(x, y);
}

}  // namespace pentrel
