/*
 * Keeps each link path with the target it was last pointed at. PointAt creates or swaps the links.
 * Remove and the destructor delete only those links whose current target still matches what was
 * recorded, so a name that something else has taken over meanwhile is left alone.
 */
#include "device_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace varnel::simdisplay {

namespace {

std::string ReadLink(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  // Gives an empty string on any error or for a non-link; that never equals a recorded target,
  // which is never empty.
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

DeviceLinks::DeviceLinks(std::vector<std::string> paths) {
  for (std::string& path : paths) {
    links_.push_back(Link{std::move(path), {}});
  }
}

DeviceLinks::~DeviceLinks() { Remove(); }

bool DeviceLinks::PointAt(const std::string& target, std::string* error) {
  for (Link& link : links_) {
    struct stat existing {};
    if (lstat(link.path.c_str(), &existing) == 0) {
      // An existing name counts as ours only if it is a symlink whose target equals the one
      // recorded here. An empty record means this object never made it.
      const bool ours =
          !link.target.empty() && S_ISLNK(existing.st_mode) && ReadLink(link.path) == link.target;
      if (!ours) {
        *error = link.path + " exists already and was not made by this display; not replacing it";
        return false;
      }
      // Swapped in one step, so a client never finds the name missing.
      const std::string fresh = link.path + ".simdisplay-new";
      if (symlink(target.c_str(), fresh.c_str()) != 0 ||
          std::rename(fresh.c_str(), link.path.c_str()) != 0) {
        *error = "cannot relink " + link.path + ": " + std::generic_category().message(errno);
        // Drops the temporary name so that a failed relink leaves only the old link.
        unlink(fresh.c_str());
        return false;
      }
    } else if (errno != ENOENT) {
      *error = "cannot look at " + link.path + ": " + std::generic_category().message(errno);
      return false;
    } else if (symlink(target.c_str(), link.path.c_str()) != 0) {
      *error = "cannot link " + link.path + ": " + std::generic_category().message(errno);
      return false;
    }
    // Recorded only after success, so Remove never deletes a name whose linking failed.
    link.target = target;
  }
  return true;
}

void DeviceLinks::Remove() {
  for (Link& link : links_) {
    if (!link.target.empty() && ReadLink(link.path) == link.target) {
      unlink(link.path.c_str());
    }
    link.target.clear();
  }
}

std::string WineComLinkPath(const std::string& wineprefix, int number) {
  return wineprefix + "/dosdevices/com" + std::to_string(number);
}

}  // namespace varnel::simdisplay
