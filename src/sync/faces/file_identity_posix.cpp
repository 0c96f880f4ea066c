#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "sync/faces/file_identity.h"

namespace varnel::sync {

bool StillAtPath(std::FILE* open, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fileno(open), &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace varnel::sync
