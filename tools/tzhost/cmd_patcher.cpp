// The patch around the boxes: its top patcher, the search path and whether
// the host runs as a standalone application.
#include <sys/stat.h>

#include <cstdio>

#include "commands.h"
#include "tz_host_control.h"
#include "tz_max.h"
#include "tzsim/machine.h"

namespace {

// patcher FOLDER FILENAME [NAME] [bundle] | patcher untitled | patcher none
bool cmd_patcher(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (args.size() == 1 && args[0].text == "none") {
    tzhost_api::clear_top_patcher();
    return true;
  }
  tzhost_api::TopPatcher p;
  if (args.size() == 1 && args[0].text == "untitled") {
    p.name = "Untitled1";
    tzhost_api::set_top_patcher(p);
    return true;
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "tzhost: patcher FOLDER FILENAME [NAME] [bundle] | untitled | none\n");
    return false;
  }
  p.folder = args[0].text;
  p.filename = args[1].text;
  p.name = args.size() > 2 && args[2].text != "bundle" ? args[2].text : p.filename;
  p.bundle = args.back().text == "bundle" && args.size() > 2;
  tzhost_api::set_top_patcher(p);
  return true;
}

// The host searches complete Windows folders only: a Unix folder is named
// through drive Z:, a folder of the machine through C:. A folder that is not
// there (or a file, or a drive the machine lacks) is refused here, by name,
// rather than by a later "Cannot find the file specified".
bool cmd_searchpath(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "tzhost: usage: searchpath FOLDER|clear\n");
    return false;
  }
  const std::string& folder = args[0].text;
  if (folder == "clear") {
    tzhost_api::clear_search_path();
    return true;
  }
  if (!tzhost_api::is_complete_path(folder)) {
    const std::string example = !folder.empty() && folder[0] == '/' ? "Z:" + folder : std::string("C:/Grammars");
    std::fprintf(stderr,
                 "tzhost: searchpath: \"%s\" is not a complete Windows folder; give a drive, a colon and a slash, "
                 "as in %s (a Unix folder is on drive Z:, the machine's folder is C:)\n",
                 folder.c_str(), example.c_str());
    return false;
  }
  const std::string unix_folder = tzsim::to_unix_path(folder);
  struct stat st {};
  const char* problem = nullptr;
  if (unix_folder.empty())
    problem = "is on a drive this machine does not have (C: is the machine's folder, Z: the Unix root)";
  else if (stat(unix_folder.c_str(), &st) != 0) problem = "does not exist";
  else if (!S_ISDIR(st.st_mode)) problem = "is a file, not a folder";
  if (problem) {
    std::fprintf(stderr, "tzhost: searchpath: \"%s\" %s\n", folder.c_str(), problem);
    return false;
  }
  return tzhost_api::add_search_path(folder);
}

bool cmd_standalone(tzhost::Context&, const std::vector<tzhost::Word>& args) {
  if (args.empty() || args[0].kind != tzhost::Word::Int) return false;
  auto v = static_cast<unsigned short>(maxversion());
  v = args[0].i ? static_cast<unsigned short>(v | 0x4000) : static_cast<unsigned short>(v & ~0x4000);
  tzhost_api::set_max_version(static_cast<short>(v));
  return true;
}

TZHOST_COMMAND("patcher",
               "patcher FOLDER FILE [NAME] [bundle]  the top patcher of new boxes (or: patcher untitled | none)",
               cmd_patcher, false);
TZHOST_COMMAND("searchpath", "searchpath FOLDER|clear   add a Windows folder to the host's search path",
               cmd_searchpath, false);
TZHOST_COMMAND("standalone", "standalone 0|1            run as a standalone application (version bit 0x4000)",
               cmd_standalone, false);

}  // namespace
