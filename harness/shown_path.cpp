#include "harness/shown_path.h"

#include <optional>
#include <system_error>

#include "platform/path_text.h"
#include "report/transcript_text.h"

namespace nerb::harness {
namespace {

namespace fs = std::filesystem;

// `path` without dot parts; a relative one that named a folder keeps a lead that does, so
// that a shell does not look the program up on the PATH instead.
std::string normal_text(const fs::path& path) {
  fs::path normal = without_dot_parts(path);
  if (normal.is_relative() && !normal.has_parent_path() && path.has_parent_path()) {
    normal = fs::path(".") / normal;
  }
  return platform::path_to_utf8(normal);
}

// `path` lexically normal and absolute, when it can be made so; as it is otherwise.
fs::path absolute_normal(const fs::path& path) {
  std::error_code error;
  fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
  if (error) absolute = path;
  return without_dot_parts(absolute);
}

// What follows `folder` in `path`, when `path` lies inside it (both normal and absolute).
std::optional<fs::path> inside(const fs::path& path, const fs::path& folder) {
  auto at = path.begin();
  for (const fs::path& part : folder) {
    if (part.empty()) continue;  // the empty last part of a folder given with a trailing '/'
    if (at == path.end() || *at != part) return std::nullopt;
    ++at;
  }
  fs::path rest;
  for (; at != path.end(); ++at) rest /= *at;
  return rest;
}

}  // namespace

fs::path without_dot_parts(const fs::path& path) {
  for (const fs::path& part : path) {
    if (part == "." || part == "..") return path.lexically_normal();
  }
  return path;
}

ShownPath shown_path(const fs::path& path, std::span<const RunnerFolder> folders) {
  // A bare name is looked up on the PATH, wherever the working folder is.
  if (folders.empty() || !path.has_parent_path()) return ShownPath{normal_text(path)};
  const fs::path normal = absolute_normal(path);
  for (const RunnerFolder& folder : folders) {
    // The folder as named, and by its real path: a relative path is made absolute against
    // the working folder, which the system gives by its real path.
    std::error_code error;
    const fs::path named = absolute_normal(folder.folder);
    fs::path real = fs::weakly_canonical(named, error);
    if (error) real = named;
    auto rest = inside(normal, named);
    if (!rest) rest = inside(normal, real);
    if (rest) {
      // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
      ShownPath shown{"$", folder.variable, {}};
      shown.text += folder.variable;
      if (!rest->empty()) {
        const std::u8string generic = rest->generic_u8string();
        shown.rest.push_back('/');
        shown.rest.append(generic.begin(), generic.end());
      }
      shown.text += shown.rest;
      return shown;
    }
  }
  return ShownPath{normal_text(path)};
}

std::string shell_form(const ShownPath& shown) {
  if (!shown.vanishes()) return report::shell_quoted(shown.text);
  std::string text = "\"$";
  text += shown.variable;
  text += '"';
  if (!shown.rest.empty()) text += report::shell_quoted(shown.rest);
  return text;
}

}  // namespace nerb::harness
