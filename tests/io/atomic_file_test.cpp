/*
 * Checks file writing against a real file system: each test makes a scratch directory, writes into
 * it, then compares contents, modes and the full list of entries, so that a leftover temporary
 * file fails the test as surely as wrong contents. Failures are judged by the errno in the
 * returned Status. Whatever would change or end the test process, such as giving up root or dying
 * by a signal, runs in a forked child, which answers through its wait status. The signal tests
 * depend on order there: handlers are installed first, then files are marked, then the signal is
 * raised.
 */
#include "io/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "support/test_support.h"

using quorel::io::Status;
using quorel::io::TempFileMark;
using quorel::io::WriteFileAtomic;
using quorel::io::WriteFileBelow;
using quorel_test::Entries;
using quorel_test::ReadFile;
using quorel_test::TempDir;

namespace fs = std::filesystem;

namespace {

// Permission bits without the file type, following links; 0 when the file cannot be examined.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// Runs fn in a child process and returns its wait status.
template <typename Fn>
int InChild(Fn&& fn) {
  // The child has its own copy of memory, so a failed expectation or a changed variable in it
  // never reaches the parent. fn reports by calling _exit with a code of its own or by dying of a
  // signal; returning normally counts as 0. _exit also keeps the child from running the parent's
  // exit handlers.
  const pid_t pid = ::fork();
  if (pid == 0) {
    fn();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

}  // namespace

TEST(WriteFileAtomic, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
  TempDir dir;
  // The umask belongs to the whole process, so it is put back right after the write. 0666 without
  // the bits of 027 leaves 0640.
  const mode_t old = ::umask(027);
  const std::string fresh = dir.File("new.txt");
  EXPECT_TRUE(WriteFileAtomic(fresh, "one\n").ok);
  ::umask(old);
  EXPECT_EQ(ReadFile(fresh), "one\n");
  EXPECT_EQ(ModeOf(fresh), 0640u);

  // Far longer than the new text, so that any tail of the old contents would show. The mode 0604
  // set next is not what the umask above would give, so finding it later means it was carried
  // over.
  const std::string existing = dir.Write("old.txt", std::string(50000, 'x'));
  ::chmod(existing.c_str(), 0604);
  const Status r = WriteFileAtomic(existing, "two\n");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.errnum, 0);
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(ReadFile(existing), "two\n");
  EXPECT_EQ(ModeOf(existing), 0604u);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"new.txt", "old.txt"}));
}

TEST(WriteFileAtomic, LinksWriteTheFileTheyNameInItsOwnDirectory) {
  TempDir dir;
  fs::create_directories(dir.File("links"));
  fs::create_directories(dir.File("data"));
  const std::string file = dir.Write("data/file.txt", "old\n");
  // A relative target counts from the directory of the link, not from the working directory:
  // links/../data/file.txt.
  fs::create_symlink("../data/file.txt", dir.File("links/relative"));
  fs::create_symlink(dir.File("links/relative"), dir.File("links/chained"));
  fs::create_symlink("../data/later.txt", dir.File("links/dangling"));
  fs::create_symlink("loop", dir.File("links/loop"));

  EXPECT_TRUE(WriteFileAtomic(dir.File("links/relative"), "new\n").ok);
  EXPECT_EQ(ReadFile(file), "new\n");
  EXPECT_TRUE(WriteFileAtomic(dir.File("links/chained"), "newer\n").ok);
  EXPECT_EQ(ReadFile(file), "newer\n");
  // The target does not exist yet; the write creates it where the link points.
  EXPECT_TRUE(WriteFileAtomic(dir.File("links/dangling"), "made\n").ok);
  EXPECT_EQ(ReadFile(dir.File("data/later.txt")), "made\n");
  const Status loop = WriteFileAtomic(dir.File("links/loop"), "x");
  EXPECT_FALSE(loop.ok);
  EXPECT_EQ(loop.errnum, ELOOP);

  // Renaming a new file over the link's own name would have replaced the link with a plain file.
  for (const char* link : {"relative", "chained", "dangling", "loop"})
    EXPECT_TRUE(fs::is_symlink(dir.File(std::string("links/") + link))) << link;
  EXPECT_EQ(Entries(dir.File("links")), (std::set<std::string>{"relative", "chained", "dangling", "loop"}));
  EXPECT_EQ(Entries(dir.File("data")), (std::set<std::string>{"file.txt", "later.txt"}));
}

// A caller that found the name free may be wrong by the time it writes:
// whatever appeared meanwhile is treated as without the hint.
TEST(WriteFileAtomic, AnExpectedNewFileThatExistsIsWrittenTheUsualWay) {
  TempDir dir;
  quorel::io::WriteOptions hint;
  hint.likelyNew = true;
  const std::string existing = dir.Write("old.txt", std::string(50000, 'x'));
  ::chmod(existing.c_str(), 0604);
  const std::string file = dir.Write("file.txt", "old\n");
  fs::create_symlink("file.txt", dir.File("link"));

  // The hint is true for this name only; the next two writes meet a file and a link.
  EXPECT_TRUE(WriteFileAtomic(dir.File("new.txt"), "one\n", hint).ok);
  EXPECT_TRUE(WriteFileAtomic(existing, "two\n", hint).ok);
  EXPECT_TRUE(WriteFileAtomic(dir.File("link"), "three\n", hint).ok);

  EXPECT_EQ(ReadFile(dir.File("new.txt")), "one\n");
  EXPECT_EQ(ReadFile(existing), "two\n");
  EXPECT_EQ(ModeOf(existing), 0604u);
  EXPECT_EQ(ReadFile(file), "three\n");
  EXPECT_TRUE(fs::is_symlink(dir.File("link")));
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"new.txt", "old.txt", "file.txt", "link"}));
}

TEST(WriteFileAtomic, OnlyNewLeavesWhateverIsThereAlone) {
  TempDir dir;
  quorel::io::WriteOptions only;
  only.onlyNew = true;
  const std::string file = dir.Write("file.txt", "old\n");
  fs::create_symlink("file.txt", dir.File("link"));
  fs::create_symlink("nowhere", dir.File("dangling"));
  // The name itself decides: a dangling link counts as present although its target does not exist.
  for (const char* name : {"file.txt", "link", "dangling"}) {
    const Status r = WriteFileAtomic(dir.File(name), "new\n", only);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.errnum, EEXIST) << name;
  }
  EXPECT_EQ(ReadFile(file), "old\n");
  EXPECT_FALSE(fs::exists(dir.File("nowhere")));
  EXPECT_TRUE(WriteFileAtomic(dir.File("fresh.txt"), "made\n", only).ok);
  EXPECT_EQ(ReadFile(dir.File("fresh.txt")), "made\n");
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"file.txt", "link", "dangling", "fresh.txt"}));
}
// A base kept open takes every file of a run, also once it has been
// renamed, and each write leaves it open for the next; one that was not
// there when opened is looked up by every write.
TEST(WriteFileBelow, AnOpenBaseTakesEveryFile) {
  TempDir dir;
  fs::create_directories(dir.File("out"));
  // From here on the object stands for the directory itself, not for its name, which is why the
  // rename below does not disturb it.
  const quorel::io::BaseDirectory base(dir.File("out"));
  ASSERT_TRUE(base.is_open());
  quorel::io::WriteOptions only;
  only.onlyNew = true;
  EXPECT_TRUE(WriteFileBelow(base, "a.pdb", {"one\n"}).ok);
  fs::rename(dir.File("out"), dir.File("moved"));
  // Nobody made sub beforehand: directories below the base are created by the write.
  EXPECT_TRUE(WriteFileBelow(base, "sub/b.pdb", {"two\n"}).ok);
  EXPECT_TRUE(WriteFileBelow(base, "c.pdb", {"three\n"}, only).ok);
  EXPECT_EQ(WriteFileBelow(base, "c.pdb", {"again\n"}, only).errnum, EEXIST);
  // A write that looked the base up by name again could have failed or made a second "out".
  EXPECT_FALSE(fs::exists(dir.File("out")));
  EXPECT_EQ(ReadFile(dir.File("moved/a.pdb")), "one\n");
  EXPECT_EQ(ReadFile(dir.File("moved/sub/b.pdb")), "two\n");
  EXPECT_EQ(ReadFile(dir.File("moved/c.pdb")), "three\n");

  const quorel::io::BaseDirectory later(dir.File("later"));
  EXPECT_FALSE(later.is_open());
  // The base itself is not created, unlike directories below it. Once it exists, the same object
  // works without being opened anew.
  const Status missing = WriteFileBelow(later, "x.pdb", {"x\n"});
  EXPECT_EQ(missing.errnum, ENOENT);
  EXPECT_EQ(missing.error,
            "cannot open the directory of " + dir.File("later/x.pdb") + ": No such file or directory");
  fs::create_directories(dir.File("later"));
  EXPECT_TRUE(WriteFileBelow(later, "x.pdb", {"x\n"}).ok);
  EXPECT_EQ(ReadFile(dir.File("later/x.pdb")), "x\n");
}

TEST(WriteFileAtomic, OpenDescriptorsAreWrittenInPlace) {
  TempDir dir;
  const std::string log = dir.Write("run.log", "earlier\n");
  // With O_APPEND each write through the descriptor lands at the end, so the log collects all four
  // lines after "earlier". Replacing the file by a rename would lose that first line and leave the
  // descriptor on the old file.
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string n = std::to_string(fd);
  fs::create_symlink("/dev/fd/" + n, dir.File("to-fd"));
  fs::create_symlink("/proc/self/fd/" + n, dir.File("to-proc"));
  for (const std::string& path :
       {"/dev/fd/" + n, "/proc/self/fd/" + n, dir.File("to-fd"), dir.File("to-proc")})
    EXPECT_TRUE(WriteFileAtomic(path, path + "\n").ok) << path;
  ::close(fd);
  EXPECT_EQ(ReadFile(log), "earlier\n/dev/fd/" + n + "\n/proc/self/fd/" + n + "\n" + dir.File("to-fd") +
                               "\n" + dir.File("to-proc") + "\n");
  EXPECT_TRUE(fs::is_symlink(dir.File("to-fd")));
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"run.log", "to-fd", "to-proc"}));

  // A descriptor that is not open, or not open for writing.
  EXPECT_EQ(WriteFileAtomic("/dev/fd/" + n, "x").errnum, EBADF);
  // open() hands out the lowest free number, which may well be the one just closed, so the check
  // of the closed descriptor has to come before this.
  const int readOnly = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(WriteFileAtomic("/dev/fd/" + std::to_string(readOnly), "x").errnum, EBADF);
  ::close(readOnly);
}

TEST(WriteFileAtomic, FailuresLeaveNothingBehind) {
  TempDir dir;
  const std::string plain = dir.Write("plain.txt", "keep");
  // Each path fails for a different reason: a missing directory, a file used as a directory, a
  // directory as the target, an empty name, a device that refuses every write as full, and a file
  // system that lets no file be created.
  const std::pair<std::string, int> cases[] = {
      {dir.File("missing/out.txt"), ENOENT},
      {plain + "/out.txt", ENOTDIR},
      {dir.path(), EISDIR},
      {dir.path() + "/", EISDIR},
      {"", ENOENT},
      {"/dev/full", ENOSPC},
      {"/proc/quorel-out.txt", ENOENT},
  };
  for (const auto& [path, error] : cases) {
    const Status r = WriteFileAtomic(path, "data");
    EXPECT_FALSE(r.ok) << path;
    EXPECT_EQ(r.errnum, error) << path << ": " << r.error;
    // The message has to name the path as the caller gave it.
    EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
  }
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"plain.txt"});
  EXPECT_EQ(ReadFile(plain), "keep");
}

// Root passes access(2) for any file; the refusal is checked with the ids
// of an ordinary user, in a child when the tests run as root.
TEST(WriteFileAtomic, RefusesAFileTheCallerMayNotWrite) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);  // writable by all: only the file's own mode can refuse
  // Mode 0444 refuses even the owner, while 0644 below refuses everybody but the owner. A rename
  // would get past both, since it needs write permission on the directory only.
  const std::string readOnly = dir.Write("read-only.txt", "keep 1\n");
  ::chmod(readOnly.c_str(), 0444);
  const std::string othersCannot = dir.Write("owner-only.txt", "keep 2\n");
  ::chmod(othersCannot.c_str(), 0644);

  // Exit codes: 0 when the refusals came as expected, 1 for a wrong result, 2 when the ids could
  // not be changed.
  const int status = InChild([&] {
    // The group goes first: once the user id is given up, the process no longer has the right to
    // change its group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const Status a = WriteFileAtomic(readOnly, "changed\n");
    if (a.ok || a.errnum != EACCES) ::_exit(1);
    if (::getuid() != 65534) ::_exit(0);  // owns the other file too
    const Status b = WriteFileAtomic(othersCannot, "changed\n");
    ::_exit(!b.ok && b.errnum == EACCES ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(readOnly), "keep 1\n");
  EXPECT_EQ(ReadFile(othersCannot), "keep 2\n");
  EXPECT_EQ(ModeOf(readOnly), 0444u);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"read-only.txt", "owner-only.txt"}));

  if (::geteuid() == 0) {  // as open(2) would let root
    EXPECT_TRUE(WriteFileAtomic(readOnly, "root\n").ok);
    EXPECT_EQ(ReadFile(readOnly), "root\n");
    EXPECT_EQ(ModeOf(readOnly), 0444u);
  }
}

TEST(WriteFileAtomic, LongestNamesAndPaths) {
  TempDir dir;
  // A file name at the limit, written new and then replaced.
  const std::string longName(NAME_MAX, 'n');
  // The first pass creates the file and the second replaces it. A temporary name formed by adding
  // to this one would exceed NAME_MAX, so the replacement has to name its temporary file
  // differently.
  for (const char* text : {"first\n", "second\n"}) {
    EXPECT_TRUE(WriteFileAtomic(dir.File(longName), text).ok);
    EXPECT_EQ(ReadFile(dir.File(longName)), text);
  }
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{longName});
  fs::remove(dir.File(longName));

  // A path of PATH_MAX - 1 characters through nested directories.
  std::string path = dir.path();
  while (path.size() + 1 + 200 + 1 + 1 < PATH_MAX) path += "/" + std::string(200, 'd');
  fs::create_directories(path);
  // The name fills what is left after the slash. With PATH_MAX at 4096 and a directory of 3900
  // characters it gets 4095 - 3900 - 1 = 194. The loop above stops early enough to leave at least
  // one character and at most 201, within NAME_MAX.
  const std::string file = path + "/" + std::string(PATH_MAX - 1 - path.size() - 1, 'f');
  ASSERT_EQ(file.size(), static_cast<std::size_t>(PATH_MAX - 1));
  for (const char* text : {"deep\n", "deeper\n"}) {
    const Status r = WriteFileAtomic(file, text);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ReadFile(file), text);
  }
  EXPECT_EQ(Entries(path).size(), 1u);
}

TEST(WriteFileAtomic, PathsLongerThanOneSystemCallTakes) {
  TempDir dir;
  // Directories made one below the other, to about 5000 characters.
  const std::string part(250, 'p');
  // One descriptor per level: past PATH_MAX the directories can be reached only step by step,
  // relative to the one above.
  std::vector<int> fds{::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  std::string path = dir.path();
  while (path.size() < 5000) {
    ASSERT_EQ(::mkdirat(fds.back(), part.c_str(), 0700), 0);
    fds.push_back(::openat(fds.back(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    path += "/" + part;
  }
  const Status r = WriteFileAtomic(path + "/out.txt", "far\n");
  EXPECT_TRUE(r.ok) << r.error;
  char buf[16] = {};
  // Read back through the deepest descriptor, as open() would refuse the whole path with
  // ENAMETOOLONG.
  const int in = ::openat(fds.back(), "out.txt", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::read(in, buf, sizeof buf), 4);
  ::close(in);
  EXPECT_STREQ(buf, "far\n");
  // Taken apart the same way: the scratch directory's own removal works
  // by whole paths.
  ::unlinkat(fds.back(), "out.txt", 0);
  // From the deepest level up, because a directory must be empty to be removed; fds[i] is the
  // entry "part" inside fds[i - 1].
  for (std::size_t i = fds.size() - 1; i > 0; --i) {
    ::close(fds[i]);
    EXPECT_EQ(::unlinkat(fds[i - 1], part.c_str(), AT_REMOVEDIR), 0);
  }
  ::close(fds[0]);
}

TEST(WriteFileAtomic, ThreadsWritingAtOnce) {
  TempDir dir;
  std::vector<std::thread> threads;
  // Each thread rewrites its own file, but all share one directory, so temporary names must not
  // collide between threads.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&dir, t] {
      for (int k = 0; k < 25; ++k) {
        const std::string path = dir.File("t" + std::to_string(t));
        // Lengths run from 1000 to 1024 and each thread has its own letter, so a mix of two writes
        // would show. The last pass, k = 24, leaves the 1024 characters expected below.
        if (!WriteFileAtomic(path, std::string(1000 + k, 'a' + t)).ok) ADD_FAILURE() << path;
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(Entries(dir.path()).size(), 8u);
  for (int t = 0; t < 8; ++t)
    EXPECT_EQ(ReadFile(dir.File("t" + std::to_string(t))), std::string(1024, 'a' + t));
}

TEST(SignalCleanup, RemovesMarkedFilesAndEndsByTheSignal) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    // Three files, one fate each: "marked" still has a live mark when the signal comes and must
    // go, "unmarked" never had one, and the mark of "released" ended with its block. Exit code 3
    // is reached only if the signal did not end the process.
    const int status = InChild([&] {
      quorel::io::InstallSignalCleanup();
      const int dirFd = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      for (const char* name : {"marked", "unmarked", "released"})
        ::close(::openat(dirFd, name, O_CREAT | O_WRONLY, 0600));
      { TempFileMark released(dirFd, "released"); }
      TempFileMark mark(dirFd, "marked");
      ::raise(sig);
      ::_exit(3);
    });
    // Dying by the signal, rather than exiting with a code, lets a parent such as a shell see what
    // ended the program.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"unmarked", "released"}));
  }
}

TEST(SignalCleanup, KeepsIgnoredSignalsIgnoredAndRunsOutOfSlotsQuietly) {
  TempDir dir;
  const int status = InChild([&] {
    ::signal(SIGHUP, SIG_IGN);  // as under nohup
    // Installing the cleanup must not replace the SIG_IGN set above; otherwise the raise below
    // would end the child and delete "kept".
    quorel::io::InstallSignalCleanup();
    const int dirFd = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(::openat(dirFd, "kept", O_CREAT | O_WRONLY, 0600));
    // Holding the marks keeps their slots taken; a mark destroyed inside the loop would free its
    // slot for the next.
    std::vector<std::unique_ptr<TempFileMark>> marks;
    int marked = 0;
    // 70 requests for 64 slots: the last six marks are still constructed, but report marked() as
    // false.
    for (int i = 0; i < 70; ++i) {
      marks.push_back(std::make_unique<TempFileMark>(dirFd, "kept"));
      marked += marks.back()->marked();
    }
    ::raise(SIGHUP);
    ::_exit(marked == 64 ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"kept"});
}

// A real write ended by SIGTERM: the child replaces a file with a large
// one, and the signal is sent as soon as its temporary file shows up. (A
// new file is written unnamed and named once complete: nothing to see.)
TEST(SignalCleanup, SignalDuringAWriteLeavesNoTemporaryFile) {
  // 256 MiB, so that the write lasts long enough to be caught. It is built before the fork,
  // leaving the child nothing to do but write.
  const std::string data(256 << 20, 'x');
  for (int attempt = 0; attempt < 5; ++attempt) {
    TempDir dir;
    const std::string out = dir.Write("out.pdb", "old");
    const pid_t pid = ::fork();
    if (pid == 0) {
      quorel::io::InstallSignalCleanup();
      WriteFileAtomic(out, data);
      ::_exit(0);
    }
    int status = 0;
    // Set once waitpid has collected the child, after which its pid must be neither signalled nor
    // waited for again. The loop below ends when a second entry joins out.pdb or the child is
    // gone.
    bool ended = false;
    while (Entries(dir.path()).size() == 1 && !ended) ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, &status, 0);
    }
    if (WIFEXITED(status)) continue;  // the write won the race; try again
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // The temporary file is gone and the old contents stand, since the target is replaced only
    // once the new file is complete.
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"out.pdb"});
    EXPECT_EQ(ReadFile(out), "old");
    return;
  }
  // Five writes in a row finished first: nothing was shown either way, so the test is skipped
  // rather than passed.
  GTEST_SKIP() << "the write always finished before the signal";
}
