// The companions in Chinese: their messages, summary, prompt and --help
// under zh_CN.UTF-8 and zh_CN.GBK (the build's own locales, through
// LOCPATH) and under LANGUAGE=zh_CN, each printed in the locale's encoding,
// column names and a file's escaped bytes included; the console as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "companion_run.h"
#include "session.h"

namespace {

struct Console {
  const char* locale;
  bool is_gbk;
};
const Console kConsoles[] = {{"zh_CN.UTF-8", false}, {"zh_CN.GBK", true}};

CompanionOptions in_locale(const Console& console) {
  CompanionOptions options;
  options.locale = console.locale;
  options.environment = {std::string("LOCPATH=") + BOOKCAT_TEST_LOCALES};
  return options;
}

// What the program prints on that console, given in UTF-8.
std::string printed(const Console& console, const std::string& utf8) {
  return console.is_gbk ? gbk(utf8) : utf8;
}

struct Translations : TestFolder {
  void SetUp() override {
    BUILD_NEEDS(locales);
    session_set_password(folder, kPassword);
  }
};

TEST_F(Translations, ImportErrorsAndSummaryInTheLocalesEncoding) {
  for (const Console& console : kConsoles) {
    SCOPED_TRACE(console.locale);
    file_write(folder + "/books.csv",
               kCsvHeader +
                   "1001,红楼梦,曹雪芹,242,人民文学出版社,1982.03,59.70\r\n"
                   "1002,中国小说史略（修订本）,鲁迅,240,北新书局,1930.11,\r\n"
                   "1001,三国演义,罗贯中,242,人民文学出版社,1973.12,39.50\r\n");
    CompanionResult refused = companion_run(BOOKCAT_IMPORT_BINARY, {"books.csv"}, folder,
                                            kPassword + "\n", in_locale(console));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(
        refused.errors,
        printed(
            console,
            "bookcat-import: books.csv：第 3 行，第 2 列（书名）：“中国小说史略（修订本）”有 11 "
            "个字符（22 个字节）；此处最多容纳 19 个字节（9 个汉字）；请把它改短\n"
            "bookcat-import: books.csv：第 4 行，第 1 列（登录号）：1001 也出现在第 2 "
            "行；请给这两本书中的一本另一个登录号\n"
            "bookcat-import: books.csv：共 2 处错误；未导入任何图书\n"));
    // The column names come from the program's UTF-8 table: GBK's own bytes.
    if (console.is_gbk) {
      EXPECT_NE(refused.errors.find("\xA3\xA8\xB5\xC7\xC2\xBC\xBA\xC5\xA3\xA9"), std::string::npos);
      EXPECT_EQ(refused.errors.find("\xE7\x99\xBB"), std::string::npos);
    }

    file_write(folder + "/books.csv", kCsvHeader +
                                          "1001,红楼梦,曹雪芹,242,人民文学出版社,1982.03,59.70\r\n"
                                          "1002,中国小说史略,鲁迅,240,北新书局,1930.11,\r\n");
    CompanionResult added = companion_run(BOOKCAT_IMPORT_BINARY, {"books.csv"}, folder,
                                          kPassword + "\n", in_locale(console));
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(added.errors, printed(console, "密码："));
    EXPECT_EQ(added.output, printed(console, "新增 2 本图书；图书目录现有 2 本。\n"));
    EXPECT_EQ(file_read(folder + "/text.txt"),
              record_image(1001, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1982.03", "59.70") +
                  record_image(1002, "中国小说史略", "鲁迅", 240, "北新书局", "1930.11", ""));

    CompanionResult replaced =
        companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "--replace", "books.csv"}, folder, "",
                      in_locale(console));
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(replaced.output, printed(console,
                                       "将新增 0 本图书，修改 0 本，删除 0 本；之后图书目录将有 2 "
                                       "本；没有做任何改动（试运行）。\n"));
    // The dry run's listing, in the user's language and encoding.
    file_write(folder + "/books.csv", kCsvHeader +
                                          "1001,红楼梦,曹雪芹,242,人民文学出版社,1982.03,62.00\r\n"
                                          "1003,呐喊,鲁迅,246,人民文学出版社,1973.03,\r\n");
    CompanionResult listed =
        companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "--replace", "books.csv"}, folder, "",
                      in_locale(console));
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, printed(console,
                                     "将修改 1001《红楼梦》：价格 “59.70” → “62.00”\n"
                                     "将删除 1002《中国小说史略》\n"
                                     "将新增 1003《呐喊》\n"
                                     "将新增 1 本图书，修改 1 本，删除 1 本；之后图书目录将有 2 "
                                     "本；没有做任何改动（试运行）。\n"));
    std::remove((folder + "/text.txt").c_str());
  }
}

// A workbook's refusals in Chinese: each names the sheet and the cell as a
// spreadsheet does, shows the value and says what to do.
TEST_F(Translations, WorkbookRefusalsNameTheSheetAndCellAndSayWhatToDo) {
  std::string source = session_folder_make();
  file_write(source + "/text.txt", record_image(500, "红 楼梦", "", 1, "", "", "") +
                                       record_image(501, "书", "", 1, "", "", ""));
  CompanionResult exported =
      companion_run(BOOKCAT_EXPORT_BINARY, {"-o", folder + "/books.xlsx"}, source);
  session_folder_remove(source);
  ASSERT_EQ(exported.status, 0);
  file_write(folder + "/text.txt", record_image(501, "旧书", "", 1, "", "", ""));
  for (const Console& console : kConsoles) {
    SCOPED_TRACE(console.locale);
    CompanionResult refused = companion_run(BOOKCAT_IMPORT_BINARY, {"books.xlsx"}, folder,
                                            kPassword + "\n", in_locale(console));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors,
              printed(console,
                      "bookcat-import: books.xlsx：工作表 Sheet1，B2（书名）：“红 楼梦”含有空格，"
                      "而在控制台输入时空格会结束一个词：任何查询都找不到它；请删去空格\n"
                      "bookcat-import: books.xlsx：工作表 Sheet1，A3（登录号）：501 已在图书目录"
                      "中；请给这本书另一个登录号，或者用 --replace 让文件成为整个图书目录\n"
                      "bookcat-import: books.xlsx：共 2 处错误；未导入任何图书\n"));
  }
}

// A file's bytes in a message: control bytes escaped, a character the
// locale's encoding lacks as "?" there, and a file name in the locale's
// encoding shown with its own bytes; the Chinese around them in the same
// encoding.
TEST_F(Translations, EscapedFileBytesAndNamesSurviveTheLocalesEncoding) {
  for (const Console& console : kConsoles) {
    SCOPED_TRACE(console.locale);
    const std::string name = printed(console, "新书.csv");
    file_write(
        folder + "/" + name,
        "登录号,书名,作者名,分类号,出版单位,出版时间,价格,\x1b[2J😀\r\n1,书,人,1,社,2000,1\r\n");
    CompanionResult result =
        companion_run(BOOKCAT_IMPORT_BINARY, {name}, folder, kPassword + "\n", in_locale(console));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              printed(console, std::string("bookcat-import: 新书.csv：列“\\x1b[2J") +
                                   (console.is_gbk ? "?" : "😀") +
                                   "”（第 8 列）不导入：图书目录中没有这样的列\n"
                                   "bookcat-import: 新书.csv：第 2 行：有 7 个字段，而标题行有 8 "
                                   "个；请给每个含有分隔符的字段加上"
                                   "引号\n"
                                   "bookcat-import: 新书.csv：共 1 处错误；未导入任何图书\n"));
    std::remove((folder + "/" + name).c_str());
  }
}

// The C library's reason (strerror) inside a message comes in the same
// language and encoding as the rest of it.
TEST_F(Translations, SystemReasonsShareTheMessagesEncoding) {
  std::string shown[2];
  for (int i = 0; i < 2; ++i) {
    CompanionResult result = companion_run(BOOKCAT_IMPORT_BINARY, {"missing.csv"}, folder,
                                           kPassword + "\n", in_locale(kConsoles[i]));
    EXPECT_EQ(result.status, 1);
    shown[i] = result.errors;
  }
  const std::string start = "bookcat-import: 无法打开 missing.csv：";
  const std::string end = "；未导入任何图书\n";
  ASSERT_EQ(shown[0].rfind(start, 0), 0u) << shown[0];
  ASSERT_GT(shown[0].size(), start.size() + end.size());
  EXPECT_EQ(shown[0].substr(shown[0].size() - end.size()), end);
  // The reason itself is the C library's Chinese, no English letter in it.
  const std::string reason =
      shown[0].substr(start.size(), shown[0].size() - start.size() - end.size());
  EXPECT_EQ(reason.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
            std::string::npos)
      << reason;
  EXPECT_EQ(shown[1], gbk(shown[0]));
}

// The export's note on a record that cannot come back names its columns.
TEST_F(Translations, ExportNotesNameColumnsInTheLocalesEncoding) {
  file_write(folder + "/text.txt",
             record_image(7, "红 楼梦", "曹雪芹", 242, "人民文学出版社", "1982.03", "59.70"));
  for (const Console& console : kConsoles) {
    SCOPED_TRACE(console.locale);
    CompanionResult result =
        companion_run(BOOKCAT_EXPORT_BINARY, {}, folder, "", in_locale(console));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        result.errors,
        printed(
            console,
            "bookcat-export: 第 1 条记录（登录号 7）无法原样导入回来：书名 中有空格或控制字符\n"));
    // The CSV itself stays UTF-8 whatever the console.
    EXPECT_EQ(result.output, kCsvHeader + "7,红 楼梦,曹雪芹,242,人民文学出版社,1982.03,59.70\r\n");
  }
}

TEST(TranslationsHelp, BothCompanionsExplainThemselvesInChinese) {
  BUILD_NEEDS(locales);
  std::string folder = session_folder_make();
  struct Program {
    const char* binary;
    const char* first_line;
    const char* last_line;
  };
  const Program programs[] = {
      {BOOKCAT_EXPORT_BINARY,
       "用法：bookcat-export [-o 文件] [--bom] [--format csv|xlsx|html] [--title 文字]\n",
       "参见 bookcat-export(1)。\n"},
      {BOOKCAT_IMPORT_BINARY,
       "用法：bookcat-import [--replace] [--dry-run] [--encoding 编码] [--separator 字符] 文件\n",
       "参见 bookcat-import(1)。\n"},
  };
  for (const Program& program : programs) {
    SCOPED_TRACE(program.binary);
    CompanionResult utf8 =
        companion_run(program.binary, {"--help"}, folder, "", in_locale(kConsoles[0]));
    EXPECT_EQ(utf8.status, 0);
    EXPECT_EQ(utf8.errors, "");
    EXPECT_EQ(utf8.output.rfind(program.first_line, 0), 0u) << utf8.output;
    ASSERT_GT(utf8.output.size(), std::string(program.last_line).size());
    EXPECT_EQ(utf8.output.substr(utf8.output.size() - std::string(program.last_line).size()),
              program.last_line);
    CompanionResult in_gbk =
        companion_run(program.binary, {"--help"}, folder, "", in_locale(kConsoles[1]));
    EXPECT_EQ(in_gbk.status, 0);
    EXPECT_EQ(in_gbk.output, gbk(utf8.output));
  }
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{});
  session_folder_remove(folder);
}

// LANGUAGE chooses the language under any locale but C, whose programs speak
// English; the console's own texts and --help never change.
TEST(TranslationsLanguage, LanguageAppliesUnderCUtf8ButNotInC) {
  std::string folder = session_folder_make();
  CompanionOptions chinese;
  chinese.environment = {"LANGUAGE=zh_CN"};
  CompanionResult result = companion_run(BOOKCAT_IMPORT_BINARY, {"--bogus"}, folder, "", chinese);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(
      result.errors,
      "bookcat-import: 未知选项 --bogus\n"
      "用法：bookcat-import [--replace] [--dry-run] [--encoding 编码] [--separator 字符] 文件\n"
      "      （“文件”为 - 时表示标准输入）\n"
      "      bookcat-import [--dry-run] --restore 备份\n");

  CompanionOptions plain_c = chinese;
  plain_c.locale = "C";
  result = companion_run(BOOKCAT_IMPORT_BINARY, {"--bogus"}, folder, "", plain_c);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.errors, "bookcat-import: unknown option --bogus\n" + kImportUsage);

  CompanionResult console = companion_run(BOOKCAT_BINARY, {"--help"}, folder, "", chinese);
  CompanionResult console_english = companion_run(BOOKCAT_BINARY, {"--help"}, folder, "");
  EXPECT_EQ(console.status, 0);
  EXPECT_EQ(console.output, console_english.output);
  EXPECT_EQ(console.errors, console_english.errors);
  session_folder_remove(folder);
}

}  // namespace
