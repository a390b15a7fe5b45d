#include "batch/discover.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "formats/names.h"

namespace quorel::batch {

namespace {

std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

using DirId = std::pair<dev_t, ino_t>;

// Collects (relative path) of structure files below dir. lstat keeps
// symbolic links to directories out; the visited set guards against
// directories reached twice through bind mounts.
void Walk(const std::string& root, const std::string& relative, std::set<DirId>& visited,
          std::vector<std::string>& found, std::vector<std::string>& warnings) {
  const std::string dir = relative.empty() ? root : JoinPath(root, relative);
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    warnings.push_back(dir + ": cannot read the directory: " + std::strerror(errno));
    return;
  }
  // The entry's type from the directory where the file system gives it: a
  // regular file then needs no lstat of its own.
  std::vector<std::pair<std::string, bool>> names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name, e->d_type == DT_REG);
  }
  ::closedir(d);
  for (const auto& [name, regular] : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    if (regular) {
      if (IsStructureName(name)) found.push_back(rel);
      continue;
    }
    const std::string full = JoinPath(root, rel);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) continue;  // gone since readdir
    if (S_ISDIR(st.st_mode)) {
      if (visited.insert({st.st_dev, st.st_ino}).second) Walk(root, rel, visited, found, warnings);
      continue;
    }
    if (!IsStructureName(name)) continue;
    if (S_ISLNK(st.st_mode)) {
      // A link counts when it leads to a file; links to directories and
      // dangling links are passed over.
      if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    } else if (!S_ISREG(st.st_mode)) {
      continue;
    }
    found.push_back(rel);
  }
}

}  // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

Discovery DiscoverTargets(const std::vector<std::string>& args, std::istream& list, bool null_separated) {
  Discovery out;
  for (const std::string& arg : args) {
    if (arg == "-") {
      std::string line;
      if (null_separated) {
        // Paths as find -print0 gives them: any byte but NUL, line ends
        // and blanks included; only empty entries are passed over.
        while (std::getline(list, line, '\0'))
          if (!line.empty()) out.files.push_back({line, BaseName(line)});
        continue;
      }
      while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        out.files.push_back({line, BaseName(line)});
      }
      continue;
    }
    struct stat st {};
    if (::stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::set<DirId> visited{{st.st_dev, st.st_ino}};
      std::vector<std::string> found;
      Walk(arg, "", visited, found, out.warnings);
      // Byte order of the full path: the relative paths share the prefix.
      std::sort(found.begin(), found.end());
      for (std::string& rel : found) out.files.push_back({JoinPath(arg, rel), std::move(rel)});
      continue;
    }
    out.files.push_back({arg, BaseName(arg)});
  }
  return out;
}

io::Status ApplyNameList(std::istream& in, const std::string& label, std::vector<TargetFile>& files,
                         std::vector<std::string>& claimed_by) {
  claimed_by.assign(files.size(), std::string());
  std::size_t n = 0;
  const auto bad = [&](const std::string& why) {
    return io::Failed(label + ": line " + std::to_string(n) + ": " + why);
  };
  std::string line;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (n > files.size()) continue;  // counted for the message below
    const std::size_t tab = line.find('\t');
    std::string name = line.substr(0, tab);
    if (name.empty()) return bad("no name");
    if (name.find('\0') != std::string::npos) return bad("the name holds a NUL byte");
    if (name.front() == '/') return bad("the name " + name + " is not relative");
    for (std::size_t start = 0; start <= name.size();) {
      std::size_t end = name.find('/', start);
      if (end == std::string::npos) end = name.size();
      const std::string_view part = std::string_view(name).substr(start, end - start);
      if (part.empty() || part == "." || part == "..")
        return bad("the name " + name + " has an empty, . or .. part");
      start = end + 1;
    }
    if (tab != std::string::npos) {
      claimed_by[n - 1] = line.substr(tab + 1);
      if (claimed_by[n - 1].empty()) return bad("a tab and no target after it");
    }
    files[n - 1].relative = std::move(name);
  }
  if (in.bad()) return io::Failed(label + ": cannot be read");
  if (n != files.size())
    return io::Failed(label + ": " + std::to_string(n) + " names for " + std::to_string(files.size()) +
                      " targets");
  return {};
}

}  // namespace quorel::batch
