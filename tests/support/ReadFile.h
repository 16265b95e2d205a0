// Reading back the files a test made.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

// The whole file, as bytes; empty when it cannot be opened.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of a file the test made, whatever its mode: without a read bit
// only root could open it, so the owner's read bit is lent for the read.
inline std::string ReadAllOfAnyMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "<missing>";
  const mode_t mode = st.st_mode & 07777;
  if (::chmod(path.c_str(), mode | S_IRUSR) != 0) return "<chmod failed>";
  std::string bytes = ReadAll(path);
  ::chmod(path.c_str(), mode);
  return bytes;
}
