// The README shows a session as a newcomer will see it, and the commands a
// newcomer types; both must stay what the program and its scripts really do.
// The developer page says what CI runs, and the documents' links must lead
// somewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "companion_run.h"
#include "session.h"

namespace {

// The README from `heading` up to the next heading of the same level.
std::string readme_section(const std::string& readme, const std::string& heading) {
  std::size_t from = readme.find("\n" + heading + "\n");
  if (from == std::string::npos) return "";
  std::size_t to = readme.find("\n## ", from + 1);
  return readme.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The lines of `text`, and those of them indented as code, without the indent.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

std::vector<std::string> code_lines(const std::string& text) {
  std::vector<std::string> code;
  for (const std::string& line : text_lines(text))
    if (line.rfind("    ", 0) == 0) code.push_back(line.substr(4));
  return code;
}

// A line of `text` less its indent.
std::string line_command(const std::string& line) {
  std::size_t from = line.find_first_not_of(' ');
  return from == std::string::npos ? "" : line.substr(from);
}

// Whether a line of a script, less its indent, is `command`.
bool script_runs(const std::string& script, const std::string& command) {
  for (const std::string& each : text_lines(script))
    if (line_command(each) == command) return true;
  return false;
}

}  // namespace

TEST(Readme, SampleSessionIsWhatTheProgramPrints) {
  std::string readme = file_read(BOOKCAT_SOURCE_DIR "/README.md");
  std::size_t intro = readme.find("prints exactly this");
  ASSERT_NE(intro, std::string::npos);
  std::size_t from = readme.find("```\n", intro);
  ASSERT_NE(from, std::string::npos);
  from += 4;
  std::size_t to = readme.find("\n```", from);
  ASSERT_NE(to, std::string::npos);
  std::string shown = readme.substr(from, to + 1 - from);

  std::string folder = session_folder_make();
  SessionOptions options;
  options.locale = "C.UTF-8";
  SessionResult run =
      session_run(folder, file_read(BOOKCAT_SOURCE_DIR "/examples/session.txt"), options);
  session_folder_remove(folder);
  EXPECT_EQ(run.output, shown);
  EXPECT_EQ(run.status, 0);
}

// CI runs the README's test command and its package command as they are
// written (each a line of a step of its own), so a green CI means a
// newcomer's commands work.
TEST(Readme, CiRunsTheCommandsTheReadmeShows) {
  std::string readme = file_read(BOOKCAT_SOURCE_DIR "/README.md");
  std::string ci = file_read(BOOKCAT_SOURCE_DIR "/.ci/run");

  std::vector<std::string> source = code_lines(readme_section(readme, "## Build from source"));
  ASSERT_EQ(source.size(), 2u) << "the run command and the test command";
  EXPECT_TRUE(script_runs(ci, source[1])) << source[1];

  std::vector<std::string> package = code_lines(readme_section(readme, "## Install the package"));
  ASSERT_FALSE(package.empty());
  EXPECT_TRUE(script_runs(ci, package.back())) << package.back();
}

// The Windows command too, in CI's Windows step.
TEST(Readme, CiRunsTheWindowsCommandTheReadmeShows) {
  std::string readme = file_read(BOOKCAT_SOURCE_DIR "/README.md");
  std::vector<std::string> windows = code_lines(readme_section(readme, "## Windows"));
  ASSERT_EQ(windows.size(), 1u) << "the Windows package command";
  EXPECT_TRUE(script_runs(file_read(BOOKCAT_SOURCE_DIR "/.ci/run"), windows[0])) << windows[0];
}

namespace {

// The packages on `use`'s line of scripts/packages.
std::vector<std::string> packages_listed(const std::string& use) {
  std::vector<std::string> names;
  for (const std::string& line : text_lines(file_read(BOOKCAT_SOURCE_DIR "/scripts/packages"))) {
    if (line.rfind(use + ":", 0) != 0) continue;
    std::size_t from = use.size() + 1;
    while ((from = line.find_first_not_of(' ', from)) != std::string::npos) {
      std::size_t end = line.find(' ', from);
      names.push_back(line.substr(from, end - from));
      from = end;
    }
  }
  return names;
}

void script_write(const std::string& path, const std::string& text) {
  file_write(path, text);
  using std::filesystem::perms;
  std::error_code ignored;
  std::filesystem::permissions(path,
                               perms::owner_all | perms::group_read | perms::group_exec |
                                   perms::others_read | perms::others_exec,
                               ignored);
}

// 1 when `path` is a file that may be run (by root, any execute bit will do).
int file_runs(const std::string& path) {
  std::error_code ignored;
  std::filesystem::file_status status = std::filesystem::status(path, ignored);
  using std::filesystem::perms;
  return std::filesystem::exists(status) &&
         (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
             perms::none;
}

// Real tools the installer uses beside the faked ones.
void tool_link(const std::string& bin, const std::string& name) {
  std::string real = "/usr/bin/" + name;
  if (!file_runs(real)) real = "/bin/" + name;
  std::error_code made;
  std::filesystem::create_symlink(real, bin + "/" + name, made);
  if (made) ADD_FAILURE() << "symlink " << name;
}

struct InstallCase {
  const char* what;
  int uid;
  bool has_sudo;
  std::vector<std::string> absent;         // dpkg knows nothing of them
  std::vector<std::string> settings_left;  // removed, its settings kept
  bool install_fails;
  int status;
  std::string log;     // each call of sudo and apt-get, in order
  std::string output;  // a part of what it printed
};

}  // namespace

// scripts/install-missing.sh, which both README commands start with, on a
// PATH where dpkg, apt-get, sudo and id are fakes that log their calls.
TEST(Readme, CommandsInstallOnlyWhatIsMissing) {
  BUILD_NEEDS(posix_shell);
  const std::string update = "apt-get -q update\n";
  const std::string sudo_env = "sudo env DEBIAN_FRONTEND=noninteractive ";
  const InstallCase cases[] = {
      {"nothing missing", 0, true, {}, {}, false, 0, "", ""},
      {"root, without sudo",
       0,
       true,
       {"libgtest-dev"},
       {"libcsv-dev"},
       false,
       0,
       update + "apt-get -q install -y libgtest-dev libcsv-dev\n",
       "installing the missing packages: libgtest-dev libcsv-dev\n"},
      {"a user, through sudo",
       1000,
       true,
       {"cmake"},
       {},
       false,
       0,
       sudo_env + update + update + sudo_env + "apt-get -q install -y cmake\n" +
           "apt-get -q install -y cmake\n",
       "installing the missing packages: cmake\n"},
      {"a user without sudo",
       1000,
       false,
       {"cmake", "libcsv-dev"},
       {},
       false,
       1,
       "",
       "    apt-get update && apt-get install cmake libcsv-dev\n"},
      {"the install fails",
       0,
       false,
       {"libcsv-dev"},
       {},
       true,
       1,
       update + "apt-get -q install -y libcsv-dev\n",
       "could not install: libcsv-dev\n"},
  };
  std::vector<std::string> build = packages_listed("build");
  ASSERT_FALSE(build.empty());

  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = session_folder_make();
    std::string bin = folder + "/bin";
    std::error_code ignored;
    std::filesystem::create_directory(bin, ignored);
    std::filesystem::create_directory(folder + "/status", ignored);
    for (const std::string& name : build) {
      bool absent = false;
      for (const std::string& a : c.absent) absent = absent || a == name;
      bool left = false;
      for (const std::string& l : c.settings_left) left = left || l == name;
      if (!absent)
        file_write(folder + "/status/" + name,
                   left ? "deinstall ok config-files" : "install ok installed");
    }
    script_write(bin + "/dpkg",
                 "#!/bin/sh\n"
                 "[ \"$1\" = -s ] && [ -f \"$FAKE/status/$2\" ] || exit 1\n"
                 "read -r status < \"$FAKE/status/$2\"\n"
                 "printf 'Package: %s\\nStatus: %s\\nPriority: optional\\n' \"$2\" \"$status\"\n");
    script_write(bin + "/apt-get",
                 "#!/bin/sh\n"
                 "echo \"apt-get $*\" >> \"$FAKE/log\"\n"
                 "[ \"$2\" = install ] && [ -f \"$FAKE/install-fails\" ] && exit 100\n"
                 "exit 0\n");
    script_write(bin + "/id", "#!/bin/sh\necho \"$FAKE_UID\"\n");
    if (c.has_sudo)
      script_write(bin + "/sudo", "#!/bin/sh\necho \"sudo $*\" >> \"$FAKE/log\"\nexec \"$@\"\n");
    for (const char* tool : {"env", "grep", "dirname"}) tool_link(bin, tool);
    if (c.install_fails) file_write(folder + "/install-fails", "");
    file_write(folder + "/log", "");

    // In the folder, with nothing but PATH, FAKE and FAKE_UID in the
    // environment, no input, and standard error shown with the output.
    ChildOptions run;
    run.program = "/usr/bin/env";
    run.arguments = {"-i", "PATH=" + bin, "FAKE=" + folder, "FAKE_UID=" + std::to_string(c.uid),
                     "/bin/bash",
                     // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one path
                     BOOKCAT_SOURCE_DIR "/scripts/install-missing.sh", "build"};
    run.folder = folder;
    run.slots[0] = ChildSlot::read_only;
    run.slots[2] = ChildSlot::merged;
    run.report = session_report_failure;
    ChildProcess child;
    ASSERT_TRUE(child_start(run, &child));
    ASSERT_TRUE(child_finish(&child));
    const std::string& output = child.output_seen;

    EXPECT_EQ(child.status, c.status) << output;
    EXPECT_EQ(file_read(folder + "/log"), c.log);
    if (c.output.empty())
      EXPECT_EQ(output, "");
    else
      EXPECT_NE(output.find(c.output), std::string::npos) << output;
    session_folder_remove(folder);
  }
}

namespace {

// The first block fenced by ``` after `intro` in the README.
std::string block_after(const std::string& readme, const std::string& intro) {
  std::size_t at = readme.find(intro);
  EXPECT_NE(at, std::string::npos) << intro;
  if (at == std::string::npos) return "";
  std::size_t from = readme.find("```\n", at) + 4;
  std::size_t to = readme.find("\n```", from);
  return readme.substr(from, to + 1 - from);
}

// The words the README's `printf '%s\n' WORDS > new.csv` prints, one a line:
// words are split at blanks, a backslash before a line break joins lines,
// and single quotes keep what they hold as it is.
std::string printed_lines(const std::string& readme) {
  const std::string start = "printf '%s\\n' ";
  std::size_t from = readme.find(start);
  EXPECT_NE(from, std::string::npos);
  from += start.size();
  std::size_t to = readme.find(" > new.csv", from);
  std::string lines;
  std::string word;
  bool quoted = false;
  bool any = false;
  for (std::size_t i = from; i < to; ++i) {
    char c = readme[i];
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && c == '\\' && readme[i + 1] == '\n') {
      ++i;
    } else if (!quoted && (c == ' ' || c == '\n')) {
      if (any) lines += word + "\n";
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) lines += word + "\n";
  return lines;
}

std::string without_cr(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

TEST(Readme, SpreadsheetExampleIsWhatTheCompanionsPrint) {
  std::string readme = file_read(BOOKCAT_SOURCE_DIR "/README.md");
  std::string folder = session_folder_make();
  file_write(folder + "/text.txt", file_read(BOOKCAT_SOURCE_DIR "/examples/text.txt"));
  CompanionResult exported = companion_run(BOOKCAT_EXPORT_BINARY, {}, folder);
  EXPECT_EQ(without_cr(exported.output), block_after(readme, "writes this CSV"));

  session_set_password(folder, "secret");
  file_write(folder + "/new.csv", printed_lines(readme));
  CompanionResult refused = companion_run(BOOKCAT_IMPORT_BINARY, {"new.csv"}, folder, "secret\n");
  EXPECT_EQ(refused.errors, block_after(readme, "the errors are listed by line and column"));
  EXPECT_EQ(refused.status, 1);
  session_folder_remove(folder);
}

// The walkthrough's commands themselves, as a newcomer types them into a
// shell: from a folder laid out as a fresh clone once the command the
// README names for it (`bash scripts/run.sh`) has built the programs into
// build/, the export and the import of a file with two mistakes print what
// the README shows. That command builds every program the walkthrough runs.
TEST(Readme, SpreadsheetWalkthroughRunsAsWritten) {
  BUILD_NEEDS(posix_shell);
  std::string readme = file_read(BOOKCAT_SOURCE_DIR "/README.md");
  std::string section = readme_section(readme, "## Spreadsheets");
  ASSERT_NE(section.find("once `bash scripts/run.sh` has built"), std::string::npos);
  std::vector<std::string> code = code_lines(section);
  std::string script;
  bool started = false;
  for (const std::string& line : code) {
    started = started || line.rfind("cd \"$(mktemp -d)\"", 0) == 0;
    if (started) script += line + "\n";
    if (line == "echo secret | \"$B/bookcat-import\" new.csv") break;
  }
  ASSERT_NE(script.find("\"$B/bookcat-export\"\n"), std::string::npos) << script;
  ASSERT_NE(script.find("echo secret | \"$B/bookcat-import\" new.csv"), std::string::npos)
      << script;
  // The targets scripts/run.sh builds: the words after --target.
  std::vector<std::string> targets;
  for (const std::string& line : text_lines(file_read(BOOKCAT_SOURCE_DIR "/scripts/run.sh"))) {
    std::size_t at = line.find("--target ");
    if (at == std::string::npos) continue;
    std::string words = line.substr(at + 9) + " ";
    for (std::size_t end; (end = words.find(' ')) != std::string::npos; words.erase(0, end + 1))
      if (end > 0) targets.push_back(words.substr(0, end));
  }
  for (const char* program : {"bookcat", "bookcat-export", "bookcat-import"}) {
    EXPECT_NE(script.find("\"$B/" + std::string(program) + "\""), std::string::npos) << program;
    EXPECT_NE(std::find(targets.begin(), targets.end(), program), targets.end())
        << "scripts/run.sh does not build " << program;
  }

  // The clone: its examples/, and its build/ holding the programs.
  std::string folder = session_folder_make();
  std::string clone = folder + "/clone";
  std::filesystem::create_directories(clone);
  std::filesystem::create_directories(folder + "/tmp");
  std::filesystem::create_directory_symlink(BOOKCAT_SOURCE_DIR "/examples", clone + "/examples");
  std::filesystem::create_directory_symlink(
      std::filesystem::path(BOOKCAT_IMPORT_BINARY).parent_path(), clone + "/build");
  ChildOptions run;
  run.program = "/bin/bash";
  run.arguments = {"-e", "-c", script};
  run.folder = clone;
  run.environment = {"LC_ALL=C.UTF-8", "TMPDIR=" + folder + "/tmp", "LANGUAGE"};
  run.slots[0] = ChildSlot::read_only;
  run.report = session_report_failure;
  ChildProcess child;
  ASSERT_TRUE(child_start(run, &child));
  ASSERT_TRUE(child_finish(&child));
  EXPECT_EQ(without_cr(child.output_seen), block_after(readme, "writes this CSV"));
  EXPECT_EQ(child.errors_seen, block_after(readme, "the errors are listed by line and column"));
  EXPECT_EQ(child.status, 1);
  session_folder_remove(folder);
}

namespace {

// The script lines `.ci/run` runs (`bash scripts/...`, less their indent),
// in its order.
std::vector<std::string> ci_script_lines(const std::string& ci) {
  std::vector<std::string> scripts;
  for (const std::string& line : text_lines(ci))
    if (line_command(line).rfind("bash scripts/", 0) == 0) scripts.push_back(line_command(line));
  return scripts;
}

}  // namespace

// The developer page says what CI runs, step by step: each script CI runs is
// named there, as CI writes it and in the same order.
TEST(Readme, DeveloperPageNamesWhatCiRunsInOrder) {
  std::string page = file_read(BOOKCAT_SOURCE_DIR "/doc/DEVELOPING.md");
  std::string steps = readme_section(page, "## What CI runs");
  ASSERT_FALSE(steps.empty());
  std::vector<std::string> scripts = ci_script_lines(file_read(BOOKCAT_SOURCE_DIR "/.ci/run"));
  ASSERT_GE(scripts.size(), 5u) << "the installs, tests, package, format and tidy";
  std::size_t at = 0;
  for (const std::string& script : scripts) {
    std::size_t found = steps.find("`" + script + "`", at);
    EXPECT_NE(found, std::string::npos) << script << " is not named, or not in CI's order";
    if (found != std::string::npos) at = found + script.size();
  }
}

namespace {

// A layer of the developer page's table: its library, the folder (or the
// file at the top) that holds it, and what the table says it links.
struct LayerRow {
  std::string library;
  std::string place;
  std::string links;
};

// The rows of the table under "## Layout" whose first cell names a library.
std::vector<LayerRow> layer_rows(const std::string& page) {
  std::vector<LayerRow> rows;
  for (const std::string& line : text_lines(readme_section(page, "## Layout"))) {
    if (line.rfind("| `bookcat_", 0) != 0) continue;
    std::vector<std::string> cells;
    std::size_t from = 1;
    std::size_t bar = 0;
    while ((bar = line.find(" |", from)) != std::string::npos) {
      cells.push_back(line.substr(from + 1, bar - from - 1));
      from = bar + 2;
    }
    if (cells.size() != 3) continue;
    auto unquoted = [](const std::string& cell) { return cell.substr(1, cell.size() - 2); };
    rows.push_back({unquoted(cells[0]), unquoted(cells[1]), cells[2]});
  }
  return rows;
}

// The text of the CMake command `command(target ...)` in `text`, up to its
// closing parenthesis; empty when there is none.
std::string cmake_command(const std::string& text, const std::string& command,
                          const std::string& target) {
  std::size_t from = text.find(command + "(" + target + " ");
  if (from == std::string::npos) return "";
  return text.substr(from, text.find(')', from) - from);
}

// The project's libraries a CMake command names, less `itself`.
std::vector<std::string> project_libraries(const std::string& command, const std::string& itself) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while ((at = command.find("bookcat_", at)) != std::string::npos) {
    std::size_t end = command.find_first_of(" \n)", at);
    std::string name = command.substr(at, end - at);
    if (name != itself) names.push_back(name);
    at = end;
  }
  return names;
}

}  // namespace

// The developer page's table of layers is the build's: each library is
// defined where the table says (a folder's own CMakeLists.txt, or the top
// one for a file at the top), every layer folder the top CMakeLists.txt
// adds is in the table, and each library of the project a layer links is
// named among what it links.
TEST(Readme, DeveloperPageLayersAreTheBuilds) {
  std::vector<LayerRow> rows = layer_rows(file_read(BOOKCAT_SOURCE_DIR "/doc/DEVELOPING.md"));
  ASSERT_GE(rows.size(), 10u);
  std::string top = file_read(BOOKCAT_SOURCE_DIR "/CMakeLists.txt");
  for (const LayerRow& row : rows) {
    SCOPED_TRACE(row.library);
    bool folder = !row.place.empty() && row.place.back() == '/';
    std::string lists =
        folder ? file_read(BOOKCAT_SOURCE_DIR "/" + row.place + "CMakeLists.txt") : top;
    EXPECT_NE(cmake_command(lists, "add_library", row.library), "")
        << row.library << " is not defined in " << (folder ? row.place : "") << "CMakeLists.txt";
    if (!folder) {
      EXPECT_NE(cmake_command(top, "add_library", row.library).find(row.place), std::string::npos)
          << row.library << " is not made of " << row.place;
    }
    std::size_t at = 0;
    std::string link;
    while ((at = lists.find("target_link_libraries(" + row.library + " ", at)) !=
           std::string::npos) {
      link += lists.substr(at, lists.find(')', at) - at) + "\n";
      ++at;
    }
    for (std::string linked : project_libraries(link, row.library)) {
      linked.erase(0, std::string("bookcat_").size());
      for (char& c : linked)
        if (c == '_') c = ' ';
      EXPECT_NE(row.links.find(linked), std::string::npos)
          << row.library << " links " << linked << ", which the table does not name";
    }
  }
  for (const std::string& line : text_lines(top)) {
    if (line.rfind("add_subdirectory(", 0) != 0) continue;
    std::string folder = line.substr(17, line.find(')') - 17) + "/";
    if (folder == "tests/" || folder == "bench/" || folder == "fuzz/") continue;
    bool listed = false;
    for (const LayerRow& row : rows) listed = listed || row.place == folder;
    EXPECT_TRUE(listed) << folder << " is a layer the table does not list";
  }
}

// The three documents point to each other and into the tree; every such
// link leads to a file that is there.
TEST(Readme, DocumentLinksLeadToFiles) {
  const char* documents[] = {"README.md", "doc/DEVELOPING.md", "bench/README.md"};
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    std::string path = std::string(BOOKCAT_SOURCE_DIR) + "/" + document;
    std::string text = file_read(path);
    ASSERT_FALSE(text.empty());
    std::string folder = path.substr(0, path.rfind('/'));
    std::size_t at = 0;
    int links = 0;
    while ((at = text.find("](", at)) != std::string::npos) {
      at += 2;
      std::size_t end = text.find(')', at);
      ASSERT_NE(end, std::string::npos);
      std::string target = text.substr(at, end - at);
      std::size_t anchor = target.find('#');
      if (anchor != std::string::npos) target.erase(anchor);
      if (target.empty() || target.find("://") != std::string::npos) continue;
      std::error_code ignored;
      EXPECT_TRUE(std::filesystem::exists(folder + "/" + target, ignored)) << target;
      ++links;
    }
    EXPECT_GT(links, 0);
  }
}
