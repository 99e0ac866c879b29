#include "store/file_place.h"

#include <cerrno>

#include "platform/files.h"

namespace {

// Links followed at most, as the system's own limit.
constexpr int kMaxLinks = 40;

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string file_place_path(const FilePlace& place) {
  return place.folder + "/" + place.name;
}

int file_place_locate(const char* path_given, FilePlace* place, FileError* error) {
  std::string path = path_given;
  const std::uint32_t user = file_owner_running();
  for (int links = 0;; ++links) {
    FileInfo info;
    if (!file_info_of_link(path.c_str(), &info)) {
      // Nothing by the name itself: a new file, or a folder the open will
      // report on. Nothing at the end of a link: a link to nothing.
      if (links == 0) break;
      file_error_set(error, errno == ENOENT ? FileStep::dangling_link : FileStep::open, errno);
      return 0;
    }
    // As the kernel's protected_symlinks: a link is followed only when it
    // is the user's own, and so is what it leads to.
    if ((info.kind == FileKind::link || links > 0) && info.owner != user) {
      file_error_set(error, FileStep::foreign_link, EPERM);
      return 0;
    }
    if (info.kind != FileKind::link) break;
    std::string next;
    if (links == kMaxLinks || !file_read_link(path.c_str(), &next)) {
      file_error_set(error, FileStep::open, links == kMaxLinks ? ELOOP : errno);
      return 0;
    }
    path = next[0] == '/' ? next : folder_of(path).append("/").append(next);
  }
  place->folder = folder_of(path);
  place->name = name_of(path);
  return 1;
}
