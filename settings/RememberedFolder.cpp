/*
 * Reading and writing both derive the memory file's path from the registry store's, so
 * RememberedDir reads back what RememberDir wrote.
 */
#include "RememberedFolder.h"

#include "Exceptions.h"
#include "Files.h"
#include "Registry.h"

String RememberedDirFile() {
  const String store = RegistryFileName(HKEY_LOCAL_MACHINE);
  if (store.empty()) return {};
  return store.substr(0, store.rfind('/') + 1) + "OpenDialog.dir";
}

String RememberedDir() { return ReadRememberedDir(RememberedDirFile()); }

void RememberDir(const String& dir) {
  const String file = RememberedDirFile();
  // ReadRememberedDir would reject such a dir, so the earlier memory is kept instead.
  if (file.empty() || dir.empty() || dir[0] != '/' || dir.find('\n') != String::npos) return;
  const String folder = file.substr(0, file.rfind('/'));
  if (!ForceDirectories(folder)) return;
  // The reader returns nothing for a text without this final newline.
  const String text = dir + "\n";
  try {
    ReplaceFileContent(file, text.data(), static_cast<int64_t>(text.size()));
  } catch (const Exception&) {
    // Only a convenience: the next dialog starts in the current folder.
  }
}
