// The lock places, as the guard's names show them: which folders hold a
// name's lock file, whatever the environment says and whatever stands where
// a place would be.
#include "LockPlaces.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "Mutex.h"
#include "PrivateLockPlace.h"

namespace {

class LockPlacesTest : public PrivateLockPlaceTest {};

// Sets or unsets one environment variable for as long as it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : FName(name) {
    const char* old = std::getenv(name);
    FHad = old != nullptr;
    if (old) FOld = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (FHad)
      setenv(FName.c_str(), FOld.c_str(), 1);
    else
      unsetenv(FName.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string FName, FOld;
  bool FHad = false;
};

}  // namespace

// Each place is a folder of the user's own, private to the user; the home's
// comes first, whatever HOME says.
TEST_F(LockPlacesTest, EachPlaceIsPrivateAndTheHomesComesFirst) {
  std::vector<Fd> places;
  {
    ScopedEnv home("HOME", "/tmp");
    places = LockPlaces();
  }
  ASSERT_FALSE(places.empty());
  for (const Fd& place : places) {
    struct stat st {};
    ASSERT_EQ(fstat(place.fd, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  EXPECT_EQ(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(places.front().fd)), Place);
}

TEST_F(LockPlacesTest, TheEnvironmentDoesNotMoveTheLockPlace) {
  QTemporaryDir fit;  // a runtime folder the old lookup would have taken
  ASSERT_TRUE(fit.isValid());
  ASSERT_EQ(chmod(fit.path().toLocal8Bit().constData(), 0700), 0);
  const std::string other = fit.path().toStdString();
  struct Setting {
    const char* what;
    const char* runtime;  // XDG_RUNTIME_DIR; nullptr: unset
    const char* tmp;      // TMPDIR; nullptr: unset
  };
  const Setting settings[] = {
      {"XDG_RUNTIME_DIR unset", nullptr, nullptr},
      {"XDG_RUNTIME_DIR empty", "", nullptr},
      {"XDG_RUNTIME_DIR another private folder", other.c_str(), nullptr},
      {"XDG_RUNTIME_DIR relative", "run", nullptr},
      {"XDG_RUNTIME_DIR missing, TMPDIR elsewhere", "/nonexistent", other.c_str()},
  };
  // A copy holding the name under one setting is seen, and refuses a claim,
  // under every setting; once it is gone, under none.
  for (const Setting& holder : settings) {
    HANDLE h;
    {
      ScopedEnv runtime("XDG_RUNTIME_DIR", holder.runtime), tmp("TMPDIR", holder.tmp);
      h = CreateMutexA(nullptr, false, "AppMutex");
      ASSERT_NE(h, nullptr) << holder.what;
      EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS) << holder.what;
    }
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(LockFile("AppMutex")))) << holder.what;
    for (const Setting& probe : settings) {
      ScopedEnv runtime("XDG_RUNTIME_DIR", probe.runtime), tmp("TMPDIR", probe.tmp);
      EXPECT_TRUE(Exists("AppMutex")) << holder.what << " / " << probe.what;
      HANDLE second = CreateMutexA(nullptr, false, "AppMutex");
      ASSERT_NE(second, nullptr) << holder.what << " / " << probe.what;
      EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << holder.what << " / " << probe.what;
      EXPECT_TRUE(CloseHandle(second));
    }
    EXPECT_TRUE(CloseHandle(h));
    for (const Setting& probe : settings) {
      ScopedEnv runtime("XDG_RUNTIME_DIR", probe.runtime), tmp("TMPDIR", probe.tmp);
      EXPECT_FALSE(Exists("AppMutex")) << holder.what << " / " << probe.what;
    }
  }
  EXPECT_TRUE(QDir(fit.path()).isEmpty());
}

// Which places hold a name, for each state of the runtime folder and of the
// home's place: 'h' the home's, 'r' the runtime folder; '-' when the name
// cannot be made at all. A place another user could reach is never used; one
// of the user's own that is open to others is made private and used.
TEST_F(LockPlacesTest, TheNameIsHeldOnlyInPlacesNoOtherUserCanReach) {
  if (const std::string why = PrivatePlacesMissing(); !why.empty()) GTEST_SKIP() << why;
  const uid_t uid = geteuid();
  const std::string runtime = "/run/user/" + std::to_string(uid);
  const std::string home = Home();
  ASSERT_FALSE(home.empty());
  const std::string local = home + "/.local", state = local + "/state", place = state + "/kavro";
  const std::string aside = "/run/user/aside";
  auto own = [](const std::string& dir, mode_t mode) {
    return mkdir(dir.c_str(), 0700) == 0 && chmod(dir.c_str(), mode) == 0;
  };
  auto others = [](const std::string& dir) {
    return mkdir(dir.c_str(), 0700) == 0 && chown(dir.c_str(), UnusedUid(), kNoGroup) == 0;
  };
  auto fitRuntime = [&] { return own(runtime, 0700); };
  struct Case {
    const char* what;
    const char* expect;
    bool needsRoot;
    std::function<bool()> make;
  };
  const Case cases[] = {
      {"no runtime folder", "h", false, [] { return true; }},
      {"runtime folder own, 0700", "hr", false, fitRuntime},
      {"runtime folder own, 0755", "h", false, [&] { return own(runtime, 0755); }},
      {"runtime folder own, 0770", "h", false, [&] { return own(runtime, 0770); }},
      {"runtime folder a symlink to an own 0700 folder", "h", false,
       [&] { return own(aside, 0700) && symlink(aside.c_str(), runtime.c_str()) == 0; }},
      {"runtime folder another user's", "h", true, [&] { return others(runtime); }},
      {"home's place own but open to others: made private", "hr", false,
       [&] { return fitRuntime() && own(state, 0700) && own(place, 0777); }},
      {"home's place a symlink", "r", false,
       [&] {
         return fitRuntime() && own(state, 0700) && own(aside, 0700) && symlink(aside.c_str(), place.c_str()) == 0;
       }},
      {"a folder above it open to others", "r", false, [&] { return fitRuntime() && own(state, 0777); }},
      {"a folder above it another user's", "r", true, [&] { return fitRuntime() && others(state); }},
      {"neither place fit", "-", false, [&] { return own(runtime, 0755) && own(state, 0777); }},
  };
  const std::string got = InPrivatePlaces([&](const std::function<void(char)>& put) {
    namespace fs = std::filesystem;
    for (const Case& c : cases) {
      std::string where;
      if (c.needsRoot && uid != 0) {
        where = "s";
      } else if (!c.make()) {
        where = "?";
      } else {
        HANDLE h = CreateMutexA(nullptr, false, "kavro-place");
        if (!h) where = GetLastError() == ERROR_ACCESS_DENIED ? "-" : "?";
        if (h && access((place + "/mutex-kavro-place.lock").c_str(), F_OK) == 0 && !fs::is_symlink(place)) where += 'h';
        if (h && access((runtime + "/mutex-kavro-place.lock").c_str(), F_OK) == 0 && !fs::is_symlink(runtime))
          where += 'r';
        struct stat st {};
        if (h && where.find('h') != std::string::npos &&
            (lstat(place.c_str(), &st) != 0 || (st.st_mode & 07777) != 0700))
          where = "!mode";
        if (access((aside + "/mutex-kavro-place.lock").c_str(), F_OK) == 0) where = "!aside";
        if (h) CloseHandle(h);
      }
      std::error_code ec;
      for (const std::string& dir : {runtime, aside, state}) {
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
      }
      for (char ch : where) put(ch);
      put('/');
    }
  });
  ASSERT_EQ(got.rfind("mount:", 0), std::string::npos) << "could not make a mount namespace (step " << got << ")";
  size_t at = 0;
  for (const Case& c : cases) {
    const size_t end = got.find('/', at);
    ASSERT_NE(end, std::string::npos) << c.what;
    const std::string where = got.substr(at, end - at);
    at = end + 1;
    if (where == "s") {
      std::cout << "[ SKIPPED  ] " << c.what << ": needs root to make a folder another user owns\n";
      continue;
    }
    EXPECT_EQ(where, c.expect) << c.what;
  }
}
