// The program's look-up helper (kavro-lookup, installed beside the program):
// the open dialog's file-system work, which may hang on a share that does not
// answer, in a process of its own, started for it by the editor and ended by
// it once the answers are no longer wanted (LookupHelper.h in platform/). It
// is started ahead of need and waits for its requests on its standard input,
// read whole before anything is looked at, so that what it answers is the
// file system as it is once they come; its answers go to its standard output
// (LookupProtocol.h). Each request runs on a thread of its own, so that one
// place that hangs holds up no other; the answers are written whole, one at a
// time. A thread stuck on a share keeps only this process alive, which holds
// nothing of the editor's.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "LookupProtocol.h"
#include "RememberedFolder.h"
#include "WinePrefixes.h"
#include "vaqhistoryfolder.h"

namespace {

// At most this many names not UTF-8 are listed from one folder.
constexpr size_t kMaxNames = 4096;

std::mutex gWriting;

void Send(const TLookupAnswer& answer) {
  const String data = EncodeLookupAnswer(answer);
  const std::lock_guard<std::mutex> held(gWriting);
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(1, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(0);  // nobody listens any more
    done += static_cast<size_t>(n);
  }
}

// A folder whose names can be read: what Qt's dialog asks of the folder it
// shows before it lists it.
bool IsListedDir(const String& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  DIR* d = ::opendir(path.c_str());
  if (!d) return false;
  while (::readdir(d)) {
  }
  ::closedir(d);
  return true;
}

// The folder of the saves' earlier versions, where the history itself would
// keep them: by the history's own check, nothing made.
String VersionsDir(const String& root) {
  TVaqFolderFit fit;
  const Fd folder = OpenVaqHistoryRoot(root, ::geteuid(), fit);
  return fit == TVaqFolderFit::Ok ? root : String();
}

// The places, each looked at on a thread of its own; all found so far sent
// each time one is done.
void Places(uint32_t request, const String& home) {
  const std::vector<TPrefixPlace> places = PrefixPlaces(home, std::getenv("WINEPREFIX"));
  std::mutex lock;
  std::vector<std::vector<TWinePrefix>> found(places.size());
  size_t done = 0;
  auto send = [&] {
    TLookupAnswer answer{request, done == places.size(), {}};
    for (const TWinePrefix& p : MergePrefixes(found, home)) {
      answer.Texts.push_back(p.Drive);
      answer.Texts.push_back(p.Name);
    }
    Send(answer);
  };
  if (places.empty()) return send();
  std::vector<std::thread> threads;
  for (size_t i = 0; i < places.size(); ++i)
    threads.emplace_back([&, i] {
      std::vector<TWinePrefix> prefixes = FindPrefixes(places[i], home);
      const std::lock_guard<std::mutex> held(lock);
      found[i] = std::move(prefixes);
      ++done;
      send();
    });
  for (std::thread& t : threads) t.join();
}

// Every entry is looked at, as Qt's file-information thread looks at each
// one; only the plain files whose names are not UTF-8 are listed.
TLookupAnswer Names(uint32_t request, const String& folder) {
  TLookupAnswer answer{request, true, {}};
  DIR* d = ::opendir(folder.c_str());
  if (!d) return answer;
  size_t listed = 0;
  while (const struct dirent* e = ::readdir(d)) {
    const String name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || name[0] == '.' || IsUtf8(name) || !S_ISREG(st.st_mode) ||
        listed == kMaxNames)
      continue;
    answer.Texts.push_back((folder == "/" ? String() : folder) + "/" + name);
    answer.Texts.push_back(std::to_string(st.st_size));
    answer.Texts.push_back(std::to_string(st.st_mtim.tv_sec));
    ++listed;
  }
  ::closedir(d);
  return answer;
}

// A typed path's parts that show U+FFFD, each taken as the one entry of its
// folder that shows so; then what the path names.
TLookupAnswer Resolve(uint32_t request, const String& typed) {
  String path;
  bool ambiguous = false;
  size_t at = 0;
  while (at <= typed.size()) {
    const size_t end = std::min(typed.find('/', at), typed.size());
    String part = typed.substr(at, end - at);
    if (at > 0) path += '/';
    if (part.find(kReplacement) != String::npos) {
      if (DIR* d = ::opendir(path.empty() ? "/" : path.c_str())) {
        int found = 0;
        String match;
        while (const struct dirent* e = ::readdir(d))
          if (ShownName(e->d_name) == part && ++found == 1) match = e->d_name;
        ::closedir(d);
        if (found == 1) part = match;
        if (found > 1) ambiguous = true;
      }
    }
    path += part;
    at = end + 1;
  }
  struct stat st {};
  const char* kind = ::stat(path.c_str(), &st) != 0 ? "" : S_ISDIR(st.st_mode) ? "folder" : "file";
  return {request, true, {kind, path, ambiguous ? "1" : "0"}};
}

void Answer(uint32_t request, std::string_view kind, const String& text) {
  if (kind == "places") return Places(request, text);
  if (kind == "names") return Send(Names(request, text));
  if (kind == "resolve") return Send(Resolve(request, text));
  TLookupAnswer answer{request, true, {}};
  const String dir = kind == "folder"     ? text
                     : kind == "memory"   ? ReadRememberedDir(text)
                     : kind == "versions" ? VersionsDir(text)
                                          : String();
  if (IsListedDir(dir)) answer.Texts.push_back(dir);
  Send(answer);
}

// The standard input to its end; false when it fails or runs past the bound.
bool ReadInput(String& input) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    input.append(chunk, static_cast<size_t>(n));
    if (input.size() > MaxLookupAnswer) return false;
  }
}

}  // namespace

int main() {
  String input;
  std::vector<TLookupRequest> requests;
  if (!ReadInput(input) || !DecodeLookupRequests(input, requests)) return 2;
  // No request: the editor did not want this helper after all.
  std::vector<std::thread> threads;
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto request = static_cast<uint32_t>(i);
    const String kind = requests[i].Kind;
    const String text = requests[i].Text;
    try {
      threads.emplace_back([request, kind, text] {
        try {
          Answer(request, kind, text);
        } catch (const std::bad_alloc&) {
          // Out of memory: this request goes unanswered.
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: this request goes unanswered.
    }
  }
  for (std::thread& t : threads) t.join();
  return 0;
}
