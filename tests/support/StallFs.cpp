// A tool of the end-to-end tests: a file system (FUSE) that stands for a
// network share whose server has gone or is slow. It holds one folder,
// drive_c, so that it looks like a Wine prefix.
//
//   kavro_stallfs MOUNTPOINT never     answers nothing after the mount: every
//                                      stat below it waits for good
//   kavro_stallfs MOUNTPOINT slow MS   answers each request after MS ms, one
//                                      at a time
//   kavro_stallfs MOUNTPOINT stop      answers at once until SIGUSR1 (it then
//                                      prints "stopped"), nothing after it
//
// Runs in the foreground until SIGTERM or SIGINT, then unmounts. Needs the
// right to mount (root, in the test's own mount namespace). Killing it
// outright aborts the connection, which releases every waiter.
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool gNever = false;
int gDelayMs = 0;
volatile std::sig_atomic_t gStopped = 0;

// The server goes away: whatever is asked from now on waits for good.
void Stop(int) {
  gStopped = 1;
  const char said[] = "stopped\n";
  [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, said, sizeof said - 1);
}

constexpr fuse_ino_t kDrive = 2;

// False (and no answer at all) when the file system never answers.
bool Answering() {
  if (gNever || gStopped) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(gDelayMs));
  return true;
}

void Attr(fuse_ino_t ino, struct stat& st) {
  std::memset(&st, 0, sizeof st);
  st.st_ino = ino;
  st.st_mode = S_IFDIR | 0755;
  st.st_nlink = ino == FUSE_ROOT_ID ? 3 : 2;
  st.st_uid = getuid();
  st.st_gid = getgid();
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  if (!Answering()) return;
  if (parent != FUSE_ROOT_ID || std::strcmp(name, "drive_c") != 0) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  fuse_entry_param e{};
  e.ino = kDrive;
  e.attr_timeout = 60;
  e.entry_timeout = 60;
  Attr(kDrive, e.attr);
  fuse_reply_entry(req, &e);
}

void GetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  if (!Answering()) return;
  struct stat st;
  Attr(ino, st);
  fuse_reply_attr(req, &st, 60);
}

void OpenDir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  if (!Answering()) return;
  fuse_reply_open(req, fi);
}

void ReadDir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
  if (!Answering()) return;
  std::string buf;
  auto add = [&](const char* name, fuse_ino_t child, off_t next) {
    if (off >= next) return;
    struct stat st;
    Attr(child, st);
    const size_t len = fuse_add_direntry(req, nullptr, 0, name, nullptr, 0);
    if (buf.size() + len > size) return;
    const size_t at = buf.size();
    buf.resize(at + len);
    fuse_add_direntry(req, buf.data() + at, len, name, &st, next);
  };
  add(".", ino, 1);
  add("..", FUSE_ROOT_ID, 2);
  if (ino == FUSE_ROOT_ID) add("drive_c", kDrive, 3);
  fuse_reply_buf(req, buf.data(), buf.size());
}

void Access(fuse_req_t req, fuse_ino_t, int) {
  if (!Answering()) return;
  fuse_reply_err(req, 0);
}

void StatFs(fuse_req_t req, fuse_ino_t) {
  if (!Answering()) return;
  struct statvfs st {};
  st.f_bsize = 4096;
  st.f_namemax = 255;
  fuse_reply_statfs(req, &st);
}

}  // namespace

int main(int argc, char** argv) {
  const bool slow = argc >= 4 && std::strcmp(argv[2], "slow") == 0;
  const bool stop = argc >= 3 && std::strcmp(argv[2], "stop") == 0;
  gNever = argc >= 3 && std::strcmp(argv[2], "never") == 0;
  if (!gNever && !slow && !stop) {
    std::fprintf(stderr, "usage: %s MOUNTPOINT never | MOUNTPOINT slow MS | MOUNTPOINT stop\n", argv[0]);
    return 2;
  }
  if (slow) gDelayMs = std::atoi(argv[3]);
  if (stop) std::signal(SIGUSR1, Stop);
  fuse_lowlevel_ops ops{};
  ops.lookup = Lookup;
  ops.getattr = GetAttr;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.access = Access;
  ops.statfs = StatFs;
  char name[] = "kavro_stallfs";
  char* fargv[] = {name, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, fargv);
  fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, nullptr);
  if (!se) return 1;
  int rc = 1;
  if (fuse_set_signal_handlers(se) == 0) {
    if (fuse_session_mount(se, argv[1]) == 0) {
      std::printf("mounted\n");
      std::fflush(stdout);
      rc = fuse_session_loop(se) == 0 ? 0 : 1;
      fuse_session_unmount(se);
    }
    fuse_remove_signal_handlers(se);
  }
  fuse_session_destroy(se);
  return rc;
}
