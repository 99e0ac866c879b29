// The texts that the tests of the real programs share, in UTF-8: what the
// console prints at its prompts and in its dialogues, and the CSV header,
// password and usage of the companions' tests. A text one test file alone
// needs stays in that file.
#pragma once

#include <string>

// Logging in.
inline const std::string kBanner = "\n\t\t    bookcat 图书编目管理系统\n";
inline const std::string kMalformed =
    "错误！bookcat.conf 中没有有效的 login_password 设置,程序无法启动。"
    "删除该文件后重新启动,即可设置新密码(图书记录不受影响)。\n";

// Any prompt for a number answered with something else, and the farewell
// after "0".
inline const std::string kNotANumber = "输入有误,请输入一个整数:\n";
inline const std::string kFarewell = "程序结束，按任意键退出!\n";
// Answers no prompt for a number takes: letters, letters and digits, signs
// alone or doubled, numbers past 32 bits, and lines of more than one word
// (the whole line is dropped).
inline const std::string kUnreadableNumbers[] = {"x",
                                                 "abc",
                                                 "yes",
                                                 "x2",
                                                 "x7",
                                                 "x12",
                                                 "-",
                                                 "+",
                                                 "+-1",
                                                 "--1",
                                                 "--5",
                                                 "2147483648",
                                                 "-2147483649",
                                                 "99999999999",
                                                 "99999999999999999999999",
                                                 "18446744073709551621",
                                                 "x 7",
                                                 "x y z"};

// Command "1": chosen, started, each field asked, the book added, and the
// question whether to go on.
inline const std::string kEntryChosen = "你选择了信息录入\n";
inline const std::string kEntryStart = "\n请输入要增加的图书信息：(按0退出录入)\n";
inline const std::string kRegNoPrompt = "请您输入登录号:\n";
inline const std::string kTitlePrompt = "请您输入书名:\n";
inline const std::string kAuthorPrompt = "请您输入作者名:\n";
inline const std::string kClassPrompt = "请您输入分类号:\n";
inline const std::string kPublisherPrompt = "请您输入出版单位:\n";
inline const std::string kPubDatePrompt = "请您输入出版时间:\n";
inline const std::string kPricePrompt = "请您输入价格:\n";
// The six prompts after an accepted number.
inline const std::string kDetailPrompts =
    kTitlePrompt + kAuthorPrompt + kClassPrompt + kPublisherPrompt + kPubDatePrompt + kPricePrompt;
inline const std::string kAdded = "新增成功!\n";
inline const std::string kContinue = "\n是否继续录入信息?(按1继续;按0录入完毕,返回主菜单)\n";

// Command "2".
inline const std::string kBrowse = "你选择了信息浏览\n";

// Command "3": chosen, and its menu.
inline const std::string kQueryChosen = "你选择了信息查询\n";
inline const std::string kQueryMenu = "\n" + std::string(33, '=') + "\n" + "请选择查询方式：\n" +
                                      "   \t\t1按书名查询\n" + "   \t\t2按作者查询\n" +
                                      "   \t\t0返回上一级\n" + std::string(35, '=') + "\n";

// Command "4": chosen and asking for the number, and the answer for a number
// no book has.
inline const std::string kDelete = "你选择了信息删除\n\n请输入要删除的图书登录号：";
inline std::string absent_text(long reg_no) {
  return "\n错误！不存在登录号为" + std::to_string(reg_no) + "的图书！\n";
}

// The companions: the CSV's header row as bookcat-export writes it, the
// password their tests' catalogues are given, and what bookcat-import prints
// after the line that says what is wrong with its command line.
inline const std::string kCsvHeader = "登录号,书名,作者名,分类号,出版单位,出版时间,价格\r\n";
inline const std::string kPassword = "pw";
inline const std::string kImportUsage =
    "usage: bookcat-import [--replace] [--dry-run] [--encoding NAME] [--separator C] FILE\n"
    "       (FILE is - for standard input)\n"
    "       bookcat-import [--dry-run] --restore BACKUP\n";
