#include "console/command_line.h"

#include <getopt.h>
#include <string>

#include "bookcat_version.h"
#include "console/console_encoding.h"
#include "console/screen.h"
#include "encoding/convert.h"
#include "platform/files.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

constexpr const char* kUsage =
    "用法：bookcat（在存放图书目录的文件夹中启动，不带参数）\n"
    "      bookcat --help | --version\n";

constexpr const char* kHelp =
    "用法：bookcat\n"
    "在当前文件夹中管理图书目录：图书记录保存在 text.txt 中，密码的散列保存在 bookcat.conf 中。\n"
    "启动后输入密码登录，再按菜单操作：1 录入，2 浏览，3 查询，4 删除，0 退出。\n"
    "\n"
    "  --help     显示本帮助并退出\n"
    "  --version  显示版本并退出\n"
    "\n"
    "详见 bookcat(1)。\n";

// Numbered from 1 because 0 stands for no option seen yet in command_line_read.
enum Option { kHelpOption = 1, kVersionOption };

const option kOptions[] = {
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

void usage_to_errors() {
  const std::string& stored = text(kUsage);
  std::string shown;
  console_encoding_to_shown(stored.data(), stored.size(), true, &shown);
  static_cast<void>(console_io_write(kStandardError, shown.data(), shown.size()));
}

// The help, naming the manual where it is on this system: on Windows the
// Chinese HTML manual in the package's folder, in place of bookcat(1).
void help_show() {
  std::string help = kHelp;
  const std::string page = "bookcat(1)";
  const std::string manual = file_manual_of("bookcat", "manual\\zh_CN");
  const std::size_t at = help.find(page);
  if (manual == page || at == std::string::npos) {
    screen_text(kHelp);
    return;
  }
  help.replace(at, page.size(), manual);
  std::string stored;
  (void)encoding_from_utf8(help.data(), help.size(), &stored);
  screen_write(stored.data(), stored.size());
}

}  // namespace

int command_line_read(int argc, char** argv, int* status) {
  if (argc <= 1) return 1;
  // Help and usage are shown in the console's encoding, as all its texts.
  // Not checked: they are printed whatever this gives, and a lacking
  // conversion stops the program only when it starts a session (startup_run).
  (void)console_encoding_init(system_encoding_console());
  opterr = 0;
  int action = 0;
  int chosen;
  while ((chosen = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    if (chosen != kHelpOption && chosen != kVersionOption) {
      action = -1;
      break;
    }
    if (action == 0) action = chosen;
  }
  if (action == -1 || action == 0 || optind < argc) {
    usage_to_errors();
    *status = 2;
    return 0;
  }
  if (action == kHelpOption)
    help_show();
  else
    screen_printf("bookcat %s\n", BOOKCAT_VERSION);
  screen_flush();
  *status = 0;
  if (screen_output_failed()) {
    show_output_failure_at_once();
    *status = 1;
  }
  return 0;
}
