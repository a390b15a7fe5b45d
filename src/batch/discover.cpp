/*
 * Turns command-line arguments into target files one at a time, so a caller can take them in
 * blocks. A call for the next target drains the directory walk under way, then a list being read,
 * and only then takes up another argument. The walk keeps a stack of sorted directory levels:
 * entering a directory pushes one, and directories that cannot be read gather as warnings to be
 * taken afterwards. A separate step replaces the targets' relative names from a list, matched by
 * line number.
 */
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

// Trailing slashes go first, so "a/b//" gives "b"; a lone "/" gives an empty name.
std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

TargetSource::TargetSource(const std::vector<std::string>& args, std::istream& list, bool null_separated)
    : args_(args), list_(list), null_separated_(null_separated) {}

// Reads the whole directory and closes it before any descent, so a deep walk keeps no directory
// open. One that cannot be opened leaves a warning and no level, and the walk goes on with the
// entries around it.
void TargetSource::enter(const std::string& relative) {
  const std::string dir = relative.empty() ? root_ : JoinPath(root_, relative);
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    warnings_.push_back(dir + ": cannot read the directory: " + std::strerror(errno));
    return;
  }
  // The entry's type from the directory where the file system gives it: a
  // regular file then needs no lstat of its own.
  std::vector<std::pair<std::string, bool>> names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // Any type but DT_REG, DT_UNKNOWN included, is settled by the lstat below.
    if (name != "." && name != "..") names.emplace_back(name, e->d_type == DT_REG);
  }
  ::closedir(d);
  Level level;
  level.relative = relative;
  for (auto& [name, regular] : names) {
    if (regular) {
      if (IsStructureName(name)) level.entries.push_back({std::move(name)});
      continue;
    }
    const std::string full = JoinPath(dir, name);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) continue;  // gone since readdir
    if (S_ISDIR(st.st_mode)) {
      level.entries.push_back({std::move(name), true, st.st_dev, st.st_ino});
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
    level.entries.push_back({std::move(name)});
  }
  // Byte order of the full paths: below a directory every path goes on
  // with '/', so the directory sorts as its name and a '/'.
  const auto key = [](const Entry& e) { return e.directory ? e.name + "/" : e.name; };
  // With a directory "a" beside "a.x" and "a0", the order is "a.x", "a/", "a0", since '.' < '/' <
  // '0'. The bare name "a" would put "a/..." ahead of "a.x".
  std::sort(level.entries.begin(), level.entries.end(),
            [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
  levels_.push_back(std::move(level));
}

bool TargetSource::next_in_walk(TargetFile& out) {
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.at == level.entries.size()) {
      levels_.pop_back();
      continue;
    }
    // The position moves on before enter pushes a level, so the walk comes back to the entry after
    // this directory. Neither reference is used once levels_ has grown.
    Entry& e = level.entries[level.at++];
    std::string rel = level.relative.empty() ? e.name : level.relative + "/" + e.name;
    if (e.directory) {
      // A directory reached twice (a bind mount) is entered once.
      if (visited_.insert({e.dev, e.ino}).second) enter(rel);
      continue;
    }
    out.target = JoinPath(root_, rel);
    out.relative = std::move(rel);
    return true;
  }
  return false;
}

bool TargetSource::next_in_list(TargetFile& out) {
  std::string line;
  if (null_separated_) {
    // Paths as find -print0 gives them: any byte but NUL, line ends and
    // blanks included; only empty entries are passed over.
    while (std::getline(list_, line, '\0'))
      if (!line.empty()) {
        out = {line, BaseName(line)};
        return true;
      }
    return false;
  }
  while (std::getline(list_, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // Blanks around a path stay part of it. The relative name is the last part alone, so "x/1" and
    // "y/1" both become "1".
    out = {line, BaseName(line)};
    return true;
  }
  return false;
}

bool TargetSource::next(TargetFile& out) {
  for (;;) {
    if (!levels_.empty() && next_in_walk(out)) return true;
    if (in_list_ && next_in_list(out)) return true;
    in_list_ = false;
    if (arg_ == args_.size()) return false;
    const std::string& arg = args_[arg_++];
    if (arg == "-") {
      in_list_ = true;
      continue;
    }
    struct stat st {};
    // stat follows links, so a link to a directory is walked when given as an argument, though not
    // when found inside one. A path that stat fails on still goes out as a target.
    if (::stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      root_ = arg;
      // Begun afresh for each directory argument: naming one twice walks it twice. The root is in
      // from the start, so meeting it again further down does not loop.
      visited_ = {{st.st_dev, st.st_ino}};
      enter("");
      continue;
    }
    out = {arg, BaseName(arg)};
    return true;
  }
}

Discovery DiscoverTargets(const std::vector<std::string>& args, std::istream& list, bool null_separated) {
  Discovery out;
  TargetSource source(args, list, null_separated);
  for (TargetFile f; source.next(f);) out.files.push_back(std::move(f));
  out.warnings = source.take_warnings();
  return out;
}

// Line n names files[n - 1], so a blank line is refused, not skipped. After a failure the names of
// earlier lines are already in place, and files should not be used.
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
    // The <= catches a trailing slash: for "a/" the second round starts at 2, the size, and finds
    // an empty part. For "a/b" the start ends at 4, past the size 3.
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
  // Tested before the count, since a read error also ends the loop early and would pass for too
  // few names.
  if (in.bad()) return io::Failed(label + ": cannot be read");
  if (n != files.size())
    return io::Failed(label + ": " + std::to_string(n) + " names for " + std::to_string(files.size()) +
                      " targets");
  return {};
}

}  // namespace quorel::batch
