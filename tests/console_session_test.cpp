#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>
#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "password/crypt_hash.h"
#include "password/password_hash.h"
#include "session.h"
#include "tests/harness/build_needs.h"

using ConsoleSession = TestFolder;

// listing_text ends with the menu that comes back after a listing, so the farewell follows it
// directly here and in the other expectations.
TEST_F(ConsoleSession, BrowseAndExitOnAnEmptyCatalogue) {
  session_set_password(folder, "abc");
  SessionResult run = session_run(folder, "abc\n2\n0\n");
  std::string expected =
      login_text() + menu_text() + "你选择了信息浏览\n" + listing_text({}) + kFarewell;
  EXPECT_EQ(run.output, gbk(expected));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"), "");
}

namespace {

// The program's texts, in UTF-8 (with those of shared_texts.h).
const std::string kStars = std::string(60, '*') + "\n";
// One login attempt as shown. The prompt ends without a line feed, so whatever the program prints
// next follows on the same line.
const std::string kAttempt = kStars + "\t欢迎您使用本信息管理系统!\n" + "   请输入您的密码:";
// A wrong password brings the banner back before the message, so each failed attempt adds kAttempt
// + kWrong to the expected screen, the third one too.
const std::string kWrong = kBanner + kStars + "密码错误,请重新输入:\n";
const std::string kUnlocked = "登陆成功\n";
const std::string kRefusal = "对不起!输入错误已经达到3次,您没有权限进入本系统……\n";
const std::string kEntryOpened = kEntryChosen + kEntryStart + kRegNoPrompt;
const std::string kEntrySaved = kAdded + kContinue;
const std::string kFirstStart = "首次使用,请设置登录密码(1到64个字节,不含空格)。\n";
const std::string kNewPassword = "   请输入新密码:";
const std::string kNewPasswordAgain = "   请再次输入新密码:";
const std::string kTooLong = "密码太长,请输入1到64个字节:\n";
const std::string kMismatch = "两次输入的密码不一致,请重新设置:\n";
const std::string kStored = "密码已设置,保存在 bookcat.conf 中。\n";

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// One console to test on: the suffix of the test's name, the locale the program runs in, and
// whether its texts are expected in UTF-8 or in GBK.
struct Console {
  const char* name;
  const char* locale;
  bool utf8;
};
// GoogleTest finds this by its name and argument types and prints the parameter as "Gbk" or "Utf8"
// in messages rather than as raw bytes.
void PrintTo(const Console& console, std::ostream* out) {
  *out << console.name;
}

// Every session here runs on a GBK console (the C locale passes bytes
// through) and on a UTF-8 one, where the same texts appear in UTF-8.
struct OnEachConsole : ConsoleSession, ::testing::WithParamInterface<Console> {
  // What the console shows or types for a UTF-8 text.
  std::string on(const std::string& utf8) const { return GetParam().utf8 ? utf8 : gbk(utf8); }

  // The CPU limit ends a program that spins on its input, such as one that keeps asking after the
  // end of input, so that the test fails instead of hanging.
  SessionResult run(const std::string& input) const {
    SessionOptions options;
    options.locale = GetParam().locale;
    options.cpu_time_limit = 20;
    return session_run(folder, input, options);
  }
};

// The last argument names the instances, so a test shows up with /Gbk or /Utf8 at its end.
INSTANTIATE_TEST_SUITE_P(Consoles, OnEachConsole,
                         ::testing::Values(Console{"Gbk", "C", false},
                                           Console{"Utf8", "C.UTF-8", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three books whose text fields fill their widths, with no NUL between one
// field and the next.
struct FullBook {
  // The class number is no member: full_image and full_block both put 7 there, so that the two
  // always describe the same record.
  int reg_no;
  std::string title, author, publisher, pub_date, price;
};
// The numbers 30, 10, 20 are in no sorted order, so a listing that sorted the books would differ
// from one in file order. The first two books leave no NUL after a text field; the third is short
// and has its fields padded.
const FullBook kFull[] = {
    {30, "一二三四五六七八九十", "作者名字",
     std::string("出版单位名称甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申"), "20240101", "1234567.89"},
    {10, "abcdefghijklmnopqrst", "abcdefgh", std::string(50, 'p'), "19991231", "9999999.99"},
    {20, "短", "名", "社", "2001", "1"},
};

// The book as text.txt holds it; full_block is the same book as the listing shows it. Tests write
// the one and expect the other.
std::string full_image(const FullBook& b) {
  return record_image(b.reg_no, b.title, b.author, 7, b.publisher, b.pub_date, b.price);
}
std::string full_block(const FullBook& b) {
  return record_text(b.reg_no, b.title, b.author, 7, b.publisher, b.pub_date, b.price);
}

}  // namespace

// The wrong words are near misses: a beginning of the password, the password with a letter more,
// and the password in capitals. With failures at 2 the input is ab, abcd, abc, 0, so the right
// word comes on the third and last attempt.
TEST_P(OnEachConsole, LoginSucceedsOnTheFirstSecondOrThirdAttempt) {
  session_set_password(folder, "abc");
  const char* wrong_words[] = {"ab\n", "abcd\n", "ABC\n"};
  for (int failures = 0; failures < 3; ++failures) {
    SCOPED_TRACE(failures);
    std::string input;
    for (int i = 0; i < failures; ++i) input += wrong_words[i];
    SessionResult result = run(input + "abc\n0\n");
    EXPECT_EQ(result.output, on(kBanner + repeat(kAttempt + kWrong, failures) + kAttempt +
                                kUnlocked + menu_text() + kFarewell));
    EXPECT_EQ(result.status, 0);
  }
}

// The fourth word is the right one but comes too late: the output ends with the refusal, no menu
// is shown, and the 2 and 0 behind it have no effect. A refusal is still an orderly end, with
// status 0.
TEST_P(OnEachConsole, ThreeWrongPasswordsAreRefusedAndTouchNothing) {
  session_set_password(folder, "abc");
  std::string books = full_image(kFull[0]) + full_image(kFull[1]);
  file_write(folder + "/text.txt", books);
  std::string setting = file_read(folder + "/bookcat.conf");
  SessionResult result = run("ab\nabcd\nABC\nabc\n2\n0\n");
  EXPECT_EQ(result.output, on(kBanner + repeat(kAttempt + kWrong, 3) + kRefusal));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"), books);
  EXPECT_EQ(file_read(folder + "/bookcat.conf"), setting);
}

// Each long word must cost exactly one attempt. If the part that does not fit were read as a
// further word, a second failure would appear and the right password would no longer come on the
// second attempt.
TEST_P(OnEachConsole, WordsLongerThanAnyPasswordFail) {
  session_set_password(folder, "abc");
  // Around the size of the password buffer, and past the size of one read.
  for (std::size_t length : {255u, 256u, 257u, 70000u}) {
    SCOPED_TRACE(length);
    // The word begins with the right password, so a comparison that looked only at the beginning
    // would unlock. For 255 this is abc and 252 times x.
    std::string word = "abc" + std::string(length - 3, 'x');
    SessionResult result = run(word + "\nabc\n0\n");
    EXPECT_EQ(result.output,
              on(kBanner + kAttempt + kWrong + kAttempt + kUnlocked + menu_text() + kFarewell));
    EXPECT_EQ(result.status, 0);
  }
}

// crypt stops at a NUL, so "abc\0x" would otherwise pass for "abc".
TEST_P(OnEachConsole, WordsWithANulByteNeverUnlockNorBecomeThePassword) {
  // The length is given because a string built from the literal alone would stop at the NUL and be
  // plain "abc".
  const std::string with_nul("abc\0x", 5);
  // Typed in order: a new password with a NUL, refused before it is asked for again; abc twice,
  // which is stored; the NUL word at the login, which counts as a failed attempt; abc, which
  // unlocks; and 0 to leave.
  SessionResult first = run(with_nul + "\nabc\nabc\n" + with_nul + "\nabc\n0\n");
  EXPECT_EQ(first.output,
            on(kBanner + kFirstStart + kNewPassword + "密码不能含有空字符,请重新输入:\n" +
               kNewPassword + kNewPasswordAgain + kStored + kAttempt + kWrong + kAttempt +
               kUnlocked + menu_text() + kFarewell));
  EXPECT_EQ(first.status, 0);
}

// A field filled to its width has no NUL to end it, so the listing must stop at the width and not
// run on into the next field. The sizes are asserted first, because the test shows nothing unless
// the fields really are full: 20 bytes of title, 8 of author, 50 of publisher.
TEST_P(OnEachConsole, ListingShowsLoadedBooksInFileOrderCutAtTheFieldWidths) {
  session_set_password(folder, "abc");
  for (const FullBook& book : kFull) ASSERT_EQ(full_image(book).size(), 108u);
  ASSERT_EQ(gbk(kFull[0].title).size(), 20u);
  ASSERT_EQ(gbk(kFull[0].author).size(), 8u);
  ASSERT_EQ(gbk(kFull[0].publisher).size(), 50u);
  std::string books = full_image(kFull[0]) + full_image(kFull[1]) + full_image(kFull[2]);
  file_write(folder + "/text.txt", books);
  SessionResult result = run("abc\n2\n0\n");
  EXPECT_EQ(result.output,
            on(login_text() + menu_text() + kBrowse +
               listing_text({full_block(kFull[0]), full_block(kFull[1]), full_block(kFull[2])}) +
               kFarewell));
  // Checks the seams directly: the full title and the full author are each followed by a line feed
  // and the next label, with no byte of a neighbouring field between.
  EXPECT_NE(result.output.find(on("\n书名:一二三四五六七八九十\n作者名:作者名字\n分类号:7\n")),
            std::string::npos);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"), books);
}

// The menu takes one byte as a command, not a line. The 2 lists both books, the 4 behind it opens
// the deletion, and 10 on the next line answers it, which leaves book 20 alone in the file.
TEST_P(OnEachConsole, TwoAndFourOnOneLineRunTheListingThenTheDeleteDialogue) {
  session_set_password(folder, "abc");
  file_write(folder + "/text.txt", full_image(kFull[1]) + full_image(kFull[2]));
  SessionResult result = run("abc\n24\n10\n0\n");
  EXPECT_EQ(result.output, on(login_text() + menu_text() + kBrowse +
                              listing_text({full_block(kFull[1]), full_block(kFull[2])}) + kDelete +
                              "\n成功删除登录号为10的图书！\n" +
                              listing_text({full_block(kFull[2])}) + kFarewell));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"), full_image(kFull[2]));
}

// The 1 opens the entry and the 2 stays in the input as the answer to the first question, the
// register number. Of the two zeros at the end, the first declines another book, which brings the
// listing, and the second leaves the program.
TEST_P(OnEachConsole, OneAndTwoOnOneLineEnterABookNumberedTwo) {
  session_set_password(folder, "abc");
  SessionResult result = run("abc\n12\n" + on("书名甲 作者乙 7 出版社 2024年 9.5元") + "\n0\n0\n");
  std::string block = record_text(2, "书名甲", "作者乙", 7, "出版社", "2024年", "9.5元");
  EXPECT_EQ(result.output, on(login_text() + menu_text() + kEntryOpened + kDetailPrompts +
                              kEntrySaved + listing_text({block}) + kFarewell));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"),
            record_image(2, "书名甲", "作者乙", 7, "出版社", "2024年", "9.5元"));
}

// An ignored byte leaves no trace at all: no message and no second menu. The bytes of 书 are
// covered as well, none of which is a digit in either encoding.
TEST_P(OnEachConsole, BytesAtTheMenuOtherThanZeroToFourDoNothing) {
  session_set_password(folder, "abc");
  const std::string expected = on(login_text() + menu_text() + kFarewell);
  for (const std::string& typed :
       {std::string("5"), std::string("9"), std::string("a"), std::string("Z"), std::string(" "),
        std::string(""), std::string("/"), std::string(":"), on("书")}) {
    SCOPED_TRACE(typed);
    SessionResult result = run("abc\n" + typed + "\n0\n");
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.status, 0);
  }
  // Every other byte value at once, each of them a command that does nothing.
  std::string every_byte;
  // The 251 values other than 0 to 4, with NUL, line feed and the high bytes among them. They are
  // sent twice over and followed by a 0 with no line feed, which still ends the program in order.
  for (int byte = 0; byte < 256; ++byte)
    if (byte < '0' || byte > '4') every_byte.push_back(static_cast<char>(byte));
  SessionResult result = run("abc\n" + every_byte + every_byte + "0");
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"), "");
}

TEST_P(OnEachConsole, FirstStartStoresOnlyAHashOfTheNewPassword) {
  SessionResult first = run("s3cret\ns3cret\ns3cret\n2\n0\n");
  EXPECT_EQ(first.output,
            on(kBanner + kFirstStart + kNewPassword + kNewPasswordAgain + kStored + kAttempt +
               kUnlocked + menu_text() + kBrowse + listing_text({}) + kFarewell));
  EXPECT_EQ(first.status, 0);

  std::string path = folder + "/bookcat.conf";
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  if (!build_lacks(BuildNeed::file_modes)) {
    std::filesystem::perms mode = std::filesystem::status(path).permissions();
    EXPECT_EQ(mode & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  std::string setting = file_read(path);
  // Argon2id at the cost the manual states, 16 bytes of salt (22 characters)
  // and 32 of key (43).
  const std::string prefix = "login_password = ";
  const std::string form = "$argon2id$v=19$m=65536,t=3,p=4$";
  ASSERT_EQ(setting.compare(0, prefix.size() + form.size(), prefix + form), 0) << setting;
  EXPECT_EQ(setting.size(), prefix.size() + form.size() + 22 + 1 + 43 + 1) << setting;
  ASSERT_EQ(setting.back(), '\n');
  EXPECT_EQ(setting.find('\n'), setting.size() - 1);
  EXPECT_EQ(setting.find("s3cret"), std::string::npos);
  std::string hash = setting.substr(prefix.size(), setting.size() - prefix.size() - 1);
  EXPECT_EQ(password_hash_matches("s3cret", 6, hash), PasswordMatch::matches);
  EXPECT_EQ(password_hash_matches("s3cre", 5, hash), PasswordMatch::differs);

  // The next start asks for that password only, and leaves the setting be.
  SessionResult second = run("s3cret\n0\n");
  EXPECT_EQ(second.output, on(login_text() + menu_text() + kFarewell));
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(file_read(path), setting);
}

// libxcrypt's yescrypt hash of "abc", as bookcat.conf held it before
// passwords were hashed with Argon2id.
const std::string kEarlierSetting =
    "login_password = $y$j9T$RwogJ0BHOwd2/Rm/kA4kL/$8KmqejHMfXzZB5Gcb8eKUh3ePh28GMqw/KMh0RAEKmB\n";

// A successful login must not write a new hash over an older one, so the setting is compared byte
// for byte afterwards. The wrong word comes first to show that the hash is really checked.
TEST_P(OnEachConsole, EarlierBuildsYescryptSettingStillUnlocksAndIsKept) {
  if (!crypt_hash_checkable())
    GTEST_SKIP() << "this build has no libxcrypt to check crypt(3) hashes";
  const std::string path = folder + "/bookcat.conf";
  file_write(path, kEarlierSetting);
  SessionResult result = run("ab\nabc\n0\n");
  EXPECT_EQ(result.output,
            on(kBanner + kAttempt + kWrong + kAttempt + kUnlocked + menu_text() + kFarewell));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(file_read(path), kEarlierSetting);
}

// A build without libxcrypt (the Windows one) cannot check such a setting:
// it says so, and how to set a new password, as for a broken one.
TEST_P(OnEachConsole, EarlierBuildsSettingWithoutLibxcryptSaysHowToSetANewPassword) {
  // The counterpart of the test before: on any one build, one of the two runs and the other is
  // skipped.
  if (crypt_hash_checkable()) GTEST_SKIP() << "this build checks crypt(3) hashes";
  const std::string path = folder + "/bookcat.conf";
  file_write(path, kEarlierSetting);
  file_write(folder + "/text.txt", full_image(kFull[0]));
  SessionResult result = run("abc\n0\n");
  EXPECT_EQ(result.output,
            on(kBanner + "错误！bookcat.conf 中的密码是旧版 bookcat 在 Linux 上以 crypt 格式保存的,"
                         "本版本无法核对,程序无法启动。删除该文件后重新启动,即可设置新密码"
                         "(可与原密码相同,图书记录不受影响)。\n"));
  EXPECT_EQ(result.status, 1);
  // The message tells the user to delete the file; the program does not do so itself, and the
  // catalogue is left alone as well.
  EXPECT_EQ(file_read(path), kEarlierSetting);
  EXPECT_EQ(file_read(folder + "/text.txt"), full_image(kFull[0]));
}

// Whatever form the setting has, a wrong password is told and counted alike,
// and the right one still unlocks on the last attempt.
TEST_P(OnEachConsole, WrongPasswordsFailAlikeWhateverTheSettingsForm) {
  // The settings tried are a hash at the program's own cost, one at the least cost, and the
  // yescrypt one where the build can check it.
  std::string at_programs_cost;
  ASSERT_TRUE(password_hash_make("abc", 3, &at_programs_cost));
  std::vector<std::string> settings = {"login_password = " + at_programs_cost + "\n"};
  session_set_password(folder, "abc");  // at the least cost
  settings.push_back(file_read(folder + "/bookcat.conf"));
  if (crypt_hash_checkable()) settings.push_back(kEarlierSetting);
  const std::string path = folder + "/bookcat.conf";
  for (const std::string& setting : settings) {
    SCOPED_TRACE(setting);
    file_write(path, setting);
    // Three failures and then the right word, which comes too late. The next run has two failures
    // and then the right word, which still unlocks: the count starts afresh with each run, and the
    // refusal before it leaves nothing behind.
    SessionResult refused = run("ab\nabcd\nABC\nabc\n0\n");
    EXPECT_EQ(refused.output, on(kBanner + repeat(kAttempt + kWrong, 3) + kRefusal));
    EXPECT_EQ(refused.status, 0);
    SessionResult third = run("Abc\nab\nabc\n0\n");
    EXPECT_EQ(third.output, on(kBanner + repeat(kAttempt + kWrong, 2) + kAttempt + kUnlocked +
                               menu_text() + kFarewell));
    // Neither the refusals nor the login at last may touch the setting, not even to raise a hash
    // made at a low cost.
    EXPECT_EQ(file_read(path), setting);
  }
}

// 65 bytes are refused at once, before the repetition is asked for; aaa and bbb differ, so both
// questions start over; 64 bytes are the most allowed and are taken. The third copy of the long
// word is the login.
TEST_P(OnEachConsole, FirstStartAsksAgainForATooLongOrUnequalPassword) {
  std::string longest(64, 'q');
  SessionResult first = run(std::string(65, 'p') + "\n" + "aaa\nbbb\n" + longest + "\n" + longest +
                            "\n" + longest + "\n0\n");
  EXPECT_EQ(first.output, on(kBanner + kFirstStart + kNewPassword + kTooLong + kNewPassword +
                             kNewPasswordAgain + kMismatch + kNewPassword + kNewPasswordAgain +
                             kStored + kAttempt + kUnlocked + menu_text() + kFarewell));
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(file_read(folder + "/bookcat.conf").find(longest), std::string::npos);

  // Neither word of the unequal pair may have been stored: each of them fails here, and only the
  // long one unlocks.
  SessionResult second = run("aaa\nbbb\n" + longest + "\n0\n");
  EXPECT_EQ(second.output, on(kBanner + repeat(kAttempt + kWrong, 2) + kAttempt + kUnlocked +
                              menu_text() + kFarewell));
}

// The input ends at each question of the first start in turn. Blank lines are no password and
// bring no message, so "\n  \n" shows the same as no input at all. The status is not 0, since no
// password was set.
TEST_P(OnEachConsole, FirstStartEndingEarlyStoresNothing) {
  struct Case {
    std::string input;
    std::string shown;
  } cases[] = {
      {"", kBanner + kFirstStart + kNewPassword},
      {"\n  \n", kBanner + kFirstStart + kNewPassword},
      {"s3cret\n", kBanner + kFirstStart + kNewPassword + kNewPasswordAgain},
      {"s3cret\nother\n",
       kBanner + kFirstStart + kNewPassword + kNewPasswordAgain + kMismatch + kNewPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    SessionResult result = run(c.input);
    EXPECT_EQ(result.output, on(c.shown));
    EXPECT_NE(result.status, 0);
    // This also keeps the cases apart: a setting left by one would make the next an ordinary
    // login.
    EXPECT_FALSE(std::filesystem::exists(folder + "/bookcat.conf"));
  }
}

// A setting that is no whole hash of a form the program knows, a salt that
// holds no hash among them, can match no password: it is reported as broken
// rather than refusing every password in turn, and it and the catalogue
// stay as they are.
TEST_P(OnEachConsole, BrokenSettingStopsTheProgramAndIsKept) {
  std::string hash;
  ASSERT_TRUE(password_hash_make("abc", 3, &hash));
  const std::string path = folder + "/bookcat.conf";
  const std::string salt_only = hash.substr(0, hash.rfind('$'));
  const std::string catalogue = images({numbered_book(3)});
  file_write(folder + "/text.txt", catalogue);
  for (const std::string& content :
       {std::string(""), std::string("\n"), std::string("password = " + hash + "\n"),
        std::string("login_password = abc\n"), std::string("login_password =\n"),
        std::string("login_password = " + hash.substr(0, 2) + "\n"),
        std::string("login_password " + hash + "\n"), "login_password = " + salt_only + "\n",
        "login_password = " + salt_only + "$\n",
        "login_password = " + hash.substr(0, hash.size() - 1) + "\n",
        "login_password = " + hash + "A\n", std::string("login_password = $y$\n"),
        std::string("login_password = $6$abc\n"),
        std::string("login_password = $2b$05$abcdefghijklmnopqrstuu\n"),
        "login_password = " + hash + std::string(1, '\0') + "x\n",
        "login_password = " + hash + "\nlogin_password = " + hash + "\n"}) {
    SCOPED_TRACE(content);
    file_write(path, content);
    SessionResult result = run("abc\nabc\nabc\n0\n");
    EXPECT_EQ(result.output, on(kBanner + kMalformed));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(file_read(path), content);
    EXPECT_EQ(file_read(folder + "/text.txt"), catalogue);
  }
  // The whole hash still unlocks.
  file_write(path, "login_password = " + hash + "\n");
  SessionResult whole = run("abc\n0\n");
  EXPECT_EQ(whole.output, on(login_text() + menu_text() + kFarewell));
  EXPECT_EQ(whole.status, 0);

  // A folder where the setting should be cannot be read.
  std::remove(path.c_str());
  ASSERT_TRUE(std::filesystem::create_directory(path));
  SessionResult result = run("abc\n0\n");
  EXPECT_EQ(result.output, on(kBanner + "错误！无法读取 bookcat.conf（" + std::strerror(EISDIR) +
                              "）,程序无法启动。\n"));
  EXPECT_NE(result.status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_P(OnEachConsole, SpecialFileOrLinkForTheSettingStopsTheProgramAndIsKept) {
  BUILD_NEEDS(special_files);
  BUILD_NEEDS(symlinks);
#if !defined(_WIN32)
  const std::string path = folder + "/bookcat.conf";
  // Written beforehand so that the list of names at the end of the test is known in full.
  file_write(folder + "/text.txt", "");
  struct stat info;
  // A FIFO is never opened to wait for a writer, nor a link to nothing
  // taken for a first start; both stay as they are.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  SessionResult result = run("abc\n0\n");
  EXPECT_EQ(result.output,
            on(kBanner + "错误！无法读取 bookcat.conf（它不是普通文件）,程序无法启动。\n"));
  EXPECT_EQ(result.status, 1);
  // lstat looks at the name itself. stat would follow the link tested last and fail, as that link
  // leads nowhere.
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  std::remove(path.c_str());
  // A socket, which cannot even be opened, is no plain file either, as
  // text.txt by that name is not.
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a small fixed array. The strict comparison leaves room for the NUL that the copy
  // below takes along.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Binding makes the socket file in the folder. Closing the socket does not remove it, so it is
  // still there when the program starts.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(listener);
  result = run("abc\n0\n");
  EXPECT_EQ(result.output,
            on(kBanner + "错误！无法读取 bookcat.conf（它不是普通文件）,程序无法启动。\n"));
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  std::remove(path.c_str());
  ASSERT_EQ(symlink("nowhere.conf", path.c_str()), 0);
  // The input would do for a whole first start: the new password, its repetition and the login.
  // Were the link taken for a missing setting, the program would store a password instead of
  // stopping.
  result = run("abc\nabc\nabc\n0\n");
  EXPECT_EQ(result.output, on(kBanner + "错误！无法读取 bookcat.conf（它是指向不存在的文件的链接）,"
                                        "程序无法启动。\n"));
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  // No nowhere.conf may appear: the program must not create the file the link names.
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"bookcat.conf", "text.txt"}));
#endif
}

// One hash has to match words typed on consoles of different encodings, so the password is hashed
// in the catalogue's encoding, not in the bytes the keyboard sent.
TEST_F(ConsoleSession, ChinesePasswordSetOnUtf8ConsoleUnlocksOnGbkConsole) {
  SessionOptions utf8;
  utf8.locale = "C.UTF-8";
  SessionResult first = session_run(folder, "密码\n密码\n密码\n0\n", utf8);
  EXPECT_EQ(first.output, kBanner + kFirstStart + kNewPassword + kNewPasswordAgain + kStored +
                              kAttempt + kUnlocked + menu_text() + kFarewell);
  ASSERT_EQ(first.status, 0);

  // On the GBK console the UTF-8 bytes are another word; the GBK ones match.
  SessionResult second = session_run(folder, "密码\n" + gbk("密码") + "\n0\n");
  EXPECT_EQ(second.output,
            gbk(kBanner + kAttempt + kWrong + kAttempt + kUnlocked + menu_text() + kFarewell));
  EXPECT_EQ(second.status, 0);
}

TEST_P(OnEachConsole, BadNumberIsReportedItsLineDroppedAndAskedAgain) {
  session_set_password(folder, "abc");
  for (const std::string& bad : kUnreadableNumbers) {
    SCOPED_TRACE(bad);
    // The 7 after the bad answer goes with its line; the 8 is read.
    SessionResult result = run("abc\n4\n" + bad + " 7\n8\n0\n");
    EXPECT_EQ(result.output, on(login_text() + menu_text() + kDelete + kNotANumber +
                                absent_text(8) + listing_text({}) + kFarewell));
    EXPECT_EQ(result.status, 0);
  }
}

// Windows text ends its lines CR LF; a session typed or piped so reads as
// the same session with LF alone, through every prompt: the first start's
// passwords, the login, the entry, the listing, both queries, a bad number
// whose line is dropped, and the deletion.
TEST_P(OnEachConsole, CrLfLineEndsReadAsLfDoes) {
  // Enters book 1, answers 1 to go on, enters book 2 and answers 0 to stop.
  const std::string entered = "1\n1\n" + on("书名甲 作者乙 7 出版社 2024年 9.5元") + "\n1\n2\n" +
                              on("书名丙 作者丁 8 出版社 2023年 10元") + "\n0\n";
  // Lists the books, opens the queries, finds one book by its title and the other by its author,
  // gives the query menu a bad number and leaves it, then deletes book 2 after another bad number.
  // Only book 1 is left in the file.
  const std::string worked =
      "2\n3\n1\n" + on("书名甲") + "\n2\n" + on("作者丁") + "\nx 7\n0\n4\nabc 7\n2\n0\n";
  for (const std::string& session :
       {"abc\nabc\nabc\n" + entered + worked, "abc\n" + entered + worked}) {
    // The login session has abc just once before its first command, so two of them in a row mark
    // the first start.
    const bool first_start = session.starts_with("abc\nabc\n");
    SCOPED_TRACE(first_start ? "first start" : "login");
    std::string crlf;
    for (char c : session) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string files[2];
    SessionResult results[2];
    for (int i = 0; i < 2; ++i) {
      // Both runs need the same beginning. In the folder of the first run, the second would find a
      // password and a book already stored.
      session_folder_remove(folder);
      folder = session_folder_make();
      if (!first_start) session_set_password(folder, "abc");
      results[i] = run(i == 0 ? session : crlf);
      files[i] = file_read(folder + "/text.txt");
    }
    EXPECT_EQ(results[0].status, 0);
    // The LF run is checked against a known result, so that two runs failing in the same way
    // cannot pass as equal.
    EXPECT_EQ(files[0], record_image(1, "书名甲", "作者乙", 7, "出版社", "2024年", "9.5元"));
    EXPECT_EQ(results[1].output, results[0].output);
    EXPECT_EQ(results[1].status, results[0].status);
    EXPECT_EQ(files[1], files[0]);
  }
}

// Each number is typed straight after the menu's 4, with no line between. Blank lines and spaces
// before a number are skipped, and it is the value that must fit, not the count of digits:
// twenty-one zeros and 31 read as 31.
TEST_P(OnEachConsole, NumbersThatFitAreRead) {
  session_set_password(folder, "abc");
  struct Case {
    const char* typed;
    long value;
  } cases[] = {
      {"2147483647", 2147483647L}, {"-2147483648", -2147483648L},  {"+5", 5}, {"-0", 0}, {"007", 7},
      {"\n\n \t 42", 42},          {"00000000000000000000031", 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SessionResult result = run("abc\n4" + std::string(c.typed) + "\n0\n");
    EXPECT_EQ(result.output, on(login_text() + menu_text() + kDelete + absent_text(c.value) +
                                listing_text({}) + kFarewell));
    EXPECT_EQ(result.status, 0);
  }
}

// In "12abc" the number ends at the first byte that is no digit. That byte is not swallowed: 12
// becomes the register number and abc the title.
TEST_P(OnEachConsole, BytesAfterTheDigitsStayForTheNextAnswer) {
  session_set_password(folder, "abc");
  SessionResult result = run("abc\n1\n12abc " + on("作者 3 出版社 2024 9") + "\n0\n0\n");
  std::string block = record_text(12, "abc", "作者", 3, "出版社", "2024", "9");
  EXPECT_EQ(result.output, on(login_text() + menu_text() + kEntryOpened + kDetailPrompts +
                              kEntrySaved + listing_text({block}) + kFarewell));
  EXPECT_EQ(file_read(folder + "/text.txt"),
            record_image(12, "abc", "作者", 3, "出版社", "2024", "9"));
}

// Before the login has succeeded, the end of input gives a failing status; after it, status 0. A
// word cut short by the end is still judged, so "ab" counts as a failed attempt, but an unfinished
// book is not stored, and a number that never came deletes nothing.
TEST_P(OnEachConsole, EndOfInputEndsTheProgramPromptly) {
  session_set_password(folder, "abc");
  const std::string saved = record_image(5, "书", "a", 1, "b", "c", "d");
  struct Case {
    const char* name;
    std::string input;
    std::string shown;
    bool status_zero;
    std::string stored;
  } cases[] = {
      {"nothing at all", "", kBanner + kAttempt, false, ""},
      {"blank lines at the login", "\n \t\n\n", kBanner + kAttempt, false, ""},
      {"at the second attempt", "ab\n", kBanner + kAttempt + kWrong + kAttempt, false, ""},
      {"inside the password", "ab", kBanner + kAttempt + kWrong + kAttempt, false, ""},
      {"at the menu", "abc\n", login_text() + menu_text(), true, ""},
      {"at the menu with no line feed", "abc\n2",
       login_text() + menu_text() + kBrowse + listing_text({}), true, ""},
      {"inside a number", "abc\n4", login_text() + menu_text() + kDelete, true, ""},
      {"inside a number after a bad answer", "abc\n4\nxyz 5",
       login_text() + menu_text() + kDelete + kNotANumber, true, ""},
      {"inside a lone sign", "abc\n4-", login_text() + menu_text() + kDelete, true, ""},
      {"inside a word", "abc\n1 5 " + on("书"),
       login_text() + menu_text() + kEntryOpened + "请您输入书名:\n请您输入作者名:\n", true, ""},
      {"inside the continue question", "abc\n1 5 " + on("书") + " a 1 b c d\n",
       login_text() + menu_text() + kEntryOpened + kDetailPrompts + kEntrySaved, true, saved},
      {"inside a search key", "abc\n3\n1\n",
       login_text() + menu_text() + "你选择了信息查询\n" + kQueryMenu + "\n请输入要查询的书名：",
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One of the cases stores a book, so the catalogue is emptied before each.
    file_write(folder + "/text.txt", "");
    SessionResult result = run(c.input);
    EXPECT_EQ(result.output, on(c.shown));
    if (c.status_zero)
      EXPECT_EQ(result.status, 0);
    else
      EXPECT_NE(result.status, 0);
    // A status of 128 or more means that a signal ended the program, the CPU limit's included.
    EXPECT_LT(result.status, 128) << "killed, not ended";
    EXPECT_EQ(file_read(folder + "/text.txt"), c.stored);
  }
}

// A typed field keeps one byte less than its width: 19, 7, 49, 7 and 9 bytes. A character that
// would cross that limit is dropped whole: 作者名字 takes 8 bytes in GBK, so the author keeps 作者名,
// which is 6. What is cut off is thrown away and must not turn up as the next field.
TEST_P(OnEachConsole, OverlongWordsAreCutAtACharacterBoundary) {
  session_set_password(folder, "abc");
  struct Case {
    std::string title, author, publisher, pub_date, price;  // typed
    // Worked out in the bytes of text.txt, not of the console. So 一二三四五六七😀, 14 + 4 = 18 bytes, is
    // kept whole, while one more two-byte character before the 😀 makes 20 and costs the 😀.
    std::string kept_title, kept_author, kept_publisher, kept_pub_date, kept_price;
  } cases[] = {
      {std::string(30, 't'), "作者名字", std::string(24, 'p') + "甲乙丙丁戊己庚辛壬癸子丑寅",
       "2024年01月", "12345678901", std::string(19, 't'), "作者名",
       std::string(24, 'p') + "甲乙丙丁戊己庚辛壬癸子丑", "2024年0", "123456789"},
      {"a一二三四五六七八九十", "a作者名字", "x甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥天地人",
       "a2024年1", "1234567890", "a一二三四五六七八九", "a作者名",
       "x甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥天地", "a2024年", "123456789"},
      // Four-byte characters, in their GB18030 form, are never split either.
      {"一二三四五六七八😀", "😀😀", "😀", "1😀😀", "价😀😀", "一二三四五六七八", "😀", "😀", "1😀", "价😀"},
      {"ab一二三四五六七😀", "a😀", "b", "😀😀", "a😀b", "ab一二三四五六七", "a😀", "b", "😀", "a😀b"},
      {"一二三四五六七😀", "abc", "d", "e", "f", "一二三四五六七😀", "abc", "d", "e", "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    file_write(folder + "/text.txt", "");
    SessionResult result =
        run("abc\n1\n9\n" +
            on(c.title + " " + c.author + " 4 " + c.publisher + " " + c.pub_date + " " + c.price) +
            "\n0\n0\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(file_read(folder + "/text.txt"),
              record_image(9, c.kept_title, c.kept_author, 4, c.kept_publisher, c.kept_pub_date,
                           c.kept_price));
    std::string block = record_text(9, c.kept_title, c.kept_author, 4, c.kept_publisher,
                                    c.kept_pub_date, c.kept_price);
    // The listing after the entry must show the cut fields too, so what is on the screen agrees
    // with what was saved.
    EXPECT_NE(result.output.find(on(listing_text({block}))), std::string::npos);
  }
}

// A locale that is installed and one that is not must lead to the same choice for the same kind of
// name. The encoding's name counts regardless of case and with or without the hyphen, but it must
// match to its end: UTF-8x is not UTF-8.
TEST_F(ConsoleSession, ConsoleEncodingFollowsTheLocaleOrItsName) {
  session_set_password(folder, "abc");
  const std::string shown = login_text() + menu_text() + kFarewell;
  struct Case {
    std::vector<std::string> environment;
    bool utf8;
  } cases[] = {
      {{}, false},
      {{"LC_ALL=C.UTF-8"}, true},
      {{"LC_ALL=C.utf8"}, true},
      {{"LANG=C.UTF-8"}, true},
      {{"LC_ALL=POSIX"}, false},
      // Not installed here: the name decides.
      {{"LANG=zh_CN.UTF-8"}, true},
      {{"LC_ALL=en_US.utf8"}, true},
      {{"LC_CTYPE=zh_CN.Utf-8"}, true},
      {{"LANG=de_DE.UTF8"}, true},
      {{"LC_ALL=zh_CN.GBK"}, false},
      {{"LC_ALL=zh_CN.GB18030"}, false},
      {{"LANG=zh_CN"}, false},
      {{"LANG=en_US.UTF-8x"}, false},
      // LC_ALL before LC_CTYPE before LANG; an empty one counts as unset.
      {{"LC_ALL=zh_CN.GBK", "LC_CTYPE=zh_CN.UTF-8", "LANG=zh_CN.UTF-8"}, false},
      {{"LC_ALL=zh_CN.UTF-8", "LC_CTYPE=zh_CN.GBK", "LANG=zh_CN.GBK"}, true},
      {{"LC_CTYPE=zh_CN.GBK", "LANG=zh_CN.UTF-8"}, false},
      {{"LC_CTYPE=zh_CN.UTF-8", "LANG=zh_CN.GBK"}, true},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=zh_CN.UTF-8"}, true},
      {{"LC_ALL=C", "LANG=zh_CN.UTF-8"}, false},
      {{"LC_CTYPE=C.UTF-8", "LANG=zh_CN.GBK"}, true},
      {{"LC_ALL=zh_CN.UTF-8", "LC_CTYPE=C"}, true},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& entry : c.environment) trace += entry + " ";
    SCOPED_TRACE(trace);
    SessionOptions options;
    // Left empty so that only the variables of the case decide.
    options.locale = "";
    options.environment = c.environment;
    options.cpu_time_limit = 20;
    SessionResult result = session_run(folder, "abc\n0\n", options);
    EXPECT_EQ(result.output, c.utf8 ? shown : gbk(shown));
    EXPECT_EQ(result.status, 0);
  }
}

namespace {

// Characters stored in two bytes in text.txt that take four in UTF-8.
const std::string kGrowing[] = {"𠂇", "𠂉", "𠃌", "𡗗", "𢦏", "𤇾"};

}  // namespace

// A limit counted in the console's bytes would cut these texts too early. A title of nine 𠂇 is 18
// bytes in text.txt and fits, but it is 36 bytes as typed in UTF-8; a publisher of 24 is 48
// against 96.
TEST_P(OnEachConsole, CharactersThatGrowInUtf8AreTypedListedAndFoundWhole) {
  session_set_password(folder, "pw");
  // Fifteen books typed with 𠂇 in every text field, then listed.
  const std::string r = kGrowing[0];
  std::string typed = "pw\n1\n";
  std::string images;
  std::vector<std::string> blocks;
  for (int i = 1; i <= 15; ++i) {
    // The most two-byte characters that fit each typed limit: 18 of 19 bytes, 6 of 7, 48 of 49, 6
    // of 7 and 8 of 9.
    std::string title = repeat(r, 9), author = repeat(r, 3), publisher = repeat(r, 24),
                date = repeat(r, 3), price = repeat(r, 4);
    typed += std::to_string(i) + " " + title + " " + author + " 1 " + publisher + " " + date + " " +
             price + "\n1\n";
    images += record_image(i, title, author, 1, publisher, date, price);
    blocks.push_back(record_text(i, title, author, 1, publisher, date, price));
  }
  SessionResult entered = run(on(typed + "0\n0\n"));
  EXPECT_EQ(entered.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"), images);
  SessionResult listed = run("pw\n2\n0\n");
  EXPECT_EQ(listed.output,
            on(login_text() + menu_text() + kBrowse + listing_text(blocks) + kFarewell));
  EXPECT_EQ(listed.status, 0);

  // Each of them filling every field to its width, and a title to look up.
  images.clear();
  std::vector<std::string> full;
  // Written to the file directly, since typing cannot fill a field to its last byte. Ten
  // characters make the full 20 bytes of a title; the odd books have nine, which is as much as can
  // be typed to search for one.
  for (int i = 0; i < 6; ++i) {
    const std::string& c = kGrowing[i];
    std::string title = i % 2 ? repeat(c, 9) : repeat(c, 10);
    images +=
        record_image(100 + i, title, repeat(c, 4), i, repeat(c, 25), repeat(c, 4), repeat(c, 5));
    full.push_back(
        record_text(100 + i, title, repeat(c, 4), i, repeat(c, 25), repeat(c, 4), repeat(c, 5)));
  }
  file_write(folder + "/text.txt", images);
  listed = run("pw\n2\n0\n");
  EXPECT_EQ(listed.output,
            on(login_text() + menu_text() + kBrowse + listing_text(full) + kFarewell));
  // Book 103 has a title of nine characters, so it can be typed whole and must be the one match.
  // The two zeros leave the queries and then the program.
  SessionResult found = run(on("pw\n3\n1\n" + repeat(kGrowing[3], 9) + "\n0\n0\n"));
  EXPECT_EQ(found.output, on(login_text() + menu_text() + "你选择了信息查询\n" + kQueryMenu +
                             "\n请输入要查询的书名：" + full[3] + "\n一共有1条记录符合条件！" +
                             kQueryMenu + "你已经退出查询功能\n" + menu_text() + kFarewell));
  EXPECT_EQ(file_read(folder + "/text.txt"), images);
}

namespace {

// A flag, U+1F3F4 and six tag characters, and the private-use U+E816, which
// older input methods type for 𠂇; with their bytes in text.txt.
const std::string kFlag = "🏴󠁧󠁢󠁳󠁣󠁴󠁿";
// Seven characters of four bytes each, 28 bytes in all.
const std::string kFlagStored =
    "\x94\x39\xC8\x32\xD3\x36\xA0\x31\xD3\x36\x9F\x36\xD3\x36\xA1\x33"
    "\xD3\x36\x9F\x37\xD3\x36\xA1\x34\xD3\x36\xA2\x35";
const std::string kOldPrivateUse = "\xEE\xA0\x96";  // U+E816
// The same two bytes that stand for 𠂇, so once stored, the two characters cannot be told apart.
const std::string kOldPrivateUseStored = "\xFE\x51";
const std::string kTagA = "\xF3\xA0\x81\x81";  // U+E0041
const std::string kTagAStored = "\xD3\x36\x9C\x33";

}  // namespace

TEST_F(ConsoleSession, TagAndOldPrivateUseCharactersAreStoredAndListedBack) {
  session_set_password(folder, "abc");
  SessionOptions utf8;
  utf8.locale = "C.UTF-8";
  const std::string title = kOldPrivateUse + kTagA + "书";
  const std::string publisher = kFlag + "社";
  // Listed after the entry, U+E816 comes back as the character its code
  // stands for.
  const std::string block = record_text(9, "𠂇" + kTagA + "书", "a", 1, publisher, "1", "1");
  SessionResult entered =
      session_run(folder, "abc\n1\n9 " + title + " a 1 " + publisher + " 1 1\n0\n0\n", utf8);
  EXPECT_EQ(entered.output,
            framed(kEntryOpened + kDetailPrompts + kEntrySaved + listing_text({block})));
  EXPECT_EQ(entered.status, 0);
  // The title and the publisher start out empty and are then overwritten with exact bytes, so this
  // check does not depend on the conversion under test.
  std::string image = record_image(9, "", "a", 1, "", "1", "1");
  // 2 + 4 + 2 bytes replace the same number at the start of the title. Equal lengths keep the
  // later fields in their places, as with the 28 + 2 bytes of the publisher below.
  image.replace(4, 8, kOldPrivateUseStored + kTagAStored + "\xCA\xE9");
  image.replace(36, 30, kFlagStored + "\xC9\xE7");
  EXPECT_EQ(file_read(folder + "/text.txt"), image);

  // A search for the title as typed finds it.
  SessionResult found = session_run(folder, "abc\n3\n1\n" + title + "\n0\n0\n", utf8);
  EXPECT_EQ(found.output, framed("你选择了信息查询\n" + kQueryMenu + "\n请输入要查询的书名：" +
                                 block + "\n一共有1条记录符合条件！" + kQueryMenu +
                                 "你已经退出查询功能\n" + menu_text()));
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"), image);
}

// On a UTF-8 console, bytes that are no UTF-8 would reach the password as
// "?": four of any such bytes would unlock a password of four question marks,
// and a GBK terminal with a UTF-8 locale would type a near-trivial password.
// Such a word never unlocks, and is refused as a new password. A GBK console
// takes every byte as it is.
TEST_F(ConsoleSession, PasswordBytesTheConsoleCannotReadNeverUnlockNorBecomeThePassword) {
  const std::string kInvalid = "密码含有无效的字符,请重新输入:\n";
  SessionOptions utf8;
  utf8.locale = "C.UTF-8";
  session_set_password(folder, "????");
  for (const std::string& typed : {std::string("\xFF\xFF\xFF\xFF"), std::string("\x80\x80\x80\x80"),
                                   std::string("\xE4\xBD\xE4\xBD"), gbk("密码"),
                                   std::string("??\xFF\xFE"), std::string("?\xC3??")}) {
    SCOPED_TRACE(::testing::PrintToString(typed));
    SessionResult result = session_run(folder, typed + "\n????\n0\n", utf8);
    EXPECT_EQ(result.output,
              kBanner + kAttempt + kWrong + kAttempt + kUnlocked + menu_text() + kFarewell);
    EXPECT_EQ(result.status, 0);
  }

  struct Case {
    std::string input;
    // The screen from the first prompt for a new password until it is stored; what surrounds it is
    // the same in all cases and is added in the loop.
    std::string shown;  // from the first start's prompt to the stored hash
    bool utf8;
  } cases[] = {
      {"\xFF\xFE\nok\nok\nok\n0\n",
       kNewPassword + kInvalid + kNewPassword + kNewPasswordAgain + kStored, true},
      {"a?\na\xFF\nok\nok\nok\n0\n",
       kNewPassword + kNewPasswordAgain + kInvalid + kNewPassword + kNewPasswordAgain + kStored,
       true},
      {gbk("密码") + "\nok\nok\nok\n0\n",
       kNewPassword + kInvalid + kNewPassword + kNewPasswordAgain + kStored, true},
      // The same bytes are a password like any other on a GBK console.
      {"\xFF\xFE\n\xFF\xFE\n\xFF\xFE\n0\n", kNewPassword + kNewPasswordAgain + kStored, false},
  };
  // In the second case the repetition would turn into "a?" and so equal the first word. It must be
  // refused for its unreadable byte all the same, and both questions begin again.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    // The case before has stored a password, and without removing it this one would be no first
    // start.
    std::remove((folder + "/bookcat.conf").c_str());
    SessionOptions options;
    options.locale = c.utf8 ? "C.UTF-8" : "C";
    SessionResult result = session_run(folder, c.input, options);
    std::string shown =
        kBanner + kFirstStart + c.shown + kAttempt + kUnlocked + menu_text() + kFarewell;
    EXPECT_EQ(result.output, c.utf8 ? shown : gbk(shown));
    EXPECT_EQ(result.status, 0);
  }
}

TEST_P(OnEachConsole, BookcatConfOverItsSizeLimitIsRefusedAsTooLarge) {
  std::string hash;
  ASSERT_TRUE(password_hash_make("abc", 3, &hash));
  const std::string path = folder + "/bookcat.conf";
  // A valid setting after a comment: 64 KiB in all, then a byte more.
  const std::string setting = "login_password = " + hash + "\n";
  // The filler is one long comment line with its line feed, and the setting comes last, so the
  // program has to read the file to its very end to find the password.
  const std::string within = std::string(65535 - setting.size(), '#') + "\n" + setting;
  ASSERT_EQ(within.size(), 65536u);
  file_write(path, within);
  EXPECT_EQ(run("abc\n0\n").status, 0);
  // 65537 bytes with the same setting in them. The program must not read just the first 64 KiB and
  // work with those.
  const std::string past = "\n" + within;
  file_write(path, past);
  SessionResult result = run("abc\n0\n");
  EXPECT_EQ(result.output,
            on(kBanner + "错误！bookcat.conf 超过了 64 KiB 的大小上限,程序无法启动。"
                         "删除该文件后重新启动,即可设置新密码(图书记录不受影响)。\n"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(file_read(path), past);
}

// A save cut short, of text.txt or of bookcat.conf (each goes through a
// temporary file), leaves "." and the file's name, ".tmp-" and six letters
// or digits: the next start removes those, and files of the user's own by
// like names stay as they are.
TEST_F(ConsoleSession, StartRemovesOnlyItsOwnLeftoverTemporaryFiles) {
  session_set_password(folder, "abc");
  struct Planted {
    const char* name;
    const char* bytes;
    bool leftover;
  };
  const Planted planted[] = {
      {".text.txt.tmp-Zz09Aa", "half a save", true},
      {".bookcat.conf.tmp-Qq11Ww", "half a save", true},
      {".bookcat.conf.tmp-q1W2e3", "login_password = half", true},
      {".text.txt.AbC123", "mine", false},
      {".text.txt.backup", "mine", false},
      {".text.txt.tmp-AbC12", "mine", false},
      {".text.txt.tmp-AbC1234", "mine", false},
      {".bookcat.conf.q1W2e3", "mine", false},
      {".bookcat.conf.toolong", "mine", false},
      {"bookcat.conf.q1W2e3", "mine", false},
  };
  std::vector<std::string> expected = {"bookcat.conf", "text.txt"};
  for (const Planted& p : planted) {
    file_write(folder + "/" + p.name, p.bytes);
    if (!p.leftover) expected.push_back(p.name);
  }
  SessionResult result = session_run(folder, "abc\n0\n");
  EXPECT_EQ(result.status, 0);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_names(folder), expected);
  for (const Planted& p : planted) {
    if (!p.leftover) {
      EXPECT_EQ(file_read(folder + "/" + p.name), p.bytes) << p.name;
    }
  }
}

namespace {

// A record image whose text fields hold the bytes given, as a file may
// hold them (each up to its width, NUL-padded).
std::string raw_image(int reg_no, const std::string& title, const std::string& author,
                      const std::string& publisher, const std::string& pub_date,
                      const std::string& price) {
  // Each text overwrites as many bytes as it has, so the record keeps its size and the rest of a
  // field stays NUL. The title begins at byte 4, the author at 24, the publisher at 36, the date
  // at 86 and the price at 94. A text longer than its field would run into the next one.
  std::string image = record_image(reg_no, "", "", 1, "", "", "");
  image.replace(4, title.size(), title);
  image.replace(24, author.size(), author);
  image.replace(36, publisher.size(), publisher);
  image.replace(86, pub_date.size(), pub_date);
  image.replace(94, price.size(), price);
  return image;
}

// Already in the console's encoding, as some of these bytes are no text that could be converted.
// They go into the expected listing as they are.
struct ShownFields {
  std::string title, author, publisher, pub_date, price;
};

}  // namespace

// A field holding control bytes (an escape sequence that clears the screen
// or retitles the window, a bell, a carriage return, DEL) reaches the
// terminal as "?" in their place, and so do C1 controls, which a GB18030
// four-byte code can stand for, on a UTF-8 console. Everything else,
// a field at its full width and bytes that start no character included, is
// shown as before, and text.txt keeps its bytes.
TEST_P(OnEachConsole, ControlBytesOfFieldsAreShownAsQuestionMarks) {
  session_set_password(folder, "abc");
  const bool utf8 = GetParam().utf8;
  std::string controls;
  // The 31 bytes from 1 to 31, with DEL added below, make the 32 question marks expected. NUL is
  // left out because it ends a field.
  for (int byte = 1; byte < 0x20; ++byte) controls += static_cast<char>(byte);
  controls += '\x7F';
  // Four-byte codes in text.txt: C1 controls, and U+00A0, the first
  // character after them.
  const std::string c1_first = gbk("\u0080\u0085");
  // Two four-byte codes, 8 bytes, fill the date field exactly.
  const std::string c1_last = gbk("\u009B\u009F");
  // On a UTF-8 console the first of the two characters becomes a question mark and the second is
  // shown, which marks the upper end of the C1 range.
  const std::string csi_nbsp = gbk("\u009B\u00A0");
  struct Case {
    std::string title, author, publisher, pub_date, price;
    // A console that passes bytes through gets the C1 codes unchanged, since none of their single
    // bytes is a control. In "\x81\x0a" the line feed must be replaced even though the byte before
    // it could begin a two-byte character.
    ShownFields shown;  // on this console
  } cases[] = {
      {"\x1b[2J\x1b]0;x\x07",
       "a\tb\rc\n\x7f",
       controls,
       "\x1b[0m",
       "\x9b"
       "1",
       {"?[2J?]0;x?", "a?b?c??", std::string(32, '?'), "?[0m",
        utf8 ? "?1"
             : "\x9b"
               "1"}},
      {std::string(19, 'x') + "\x1b",
       gbk("书") + "\x1b",
       gbk("名") + "\n" + gbk("字"),
       c1_first,
       csi_nbsp,
       {std::string(19, 'x') + "?", on("书") + "?", on("名") + "?" + on("字"),
        utf8 ? "??" : c1_first, utf8 ? "?\u00A0" : csi_nbsp}},
      {"\x81\x0a",
       "\x81\x7f",
       "",
       c1_last,
       "",
       {utf8 ? "??" : "\x81?", utf8 ? "??" : "\x81?", "", utf8 ? "??" : c1_last, ""}},
  };
  std::string books;
  std::vector<std::string> blocks;
  int reg_no = 1;
  for (const Case& c : cases) {
    books += raw_image(reg_no, c.title, c.author, c.publisher, c.pub_date, c.price);
    // Only the labels go through on(); the fields are in their final bytes already.
    blocks.push_back(on("\n登录号:") + std::to_string(reg_no) + on("\n书名:") + c.shown.title +
                     on("\n作者名:") + c.shown.author + on("\n分类号:") + "1" + on("\n出版单位:") +
                     c.shown.publisher + on("\n出版时间:") + c.shown.pub_date + on("\n价格:") +
                     c.shown.price + "\n");
    ++reg_no;
  }
  file_write(folder + "/text.txt", books);
  SessionResult result = run("abc\n2\n0\n");
  std::string expected = on(login_text() + menu_text() + kBrowse) + on("\n共有3条图书记录：\n");
  for (const std::string& block : blocks) expected += std::string(42, '.') + "\n" + block;
  expected += on(menu_text() + kFarewell);
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"), books);
}

// Byte by byte: every byte value from 1 to 255 in a field. A console that
// passes bytes through shows each as it is but for the C0 controls and DEL;
// a UTF-8 one shows no control, C0 or C1, at all.
TEST_P(OnEachConsole, EveryByteOfAFieldIsShownAsItIsOrAsAQuestionMark) {
  session_set_password(folder, "abc");
  std::string books;
  std::string shown_bytes;  // on a console that passes bytes through
  // The 255 values are spread over six books: five publishers of 49 bytes, and a last one with the
  // 10 values from 246 to 255. 49 bytes stay below the field's width of 50.
  for (int first = 1, reg_no = 1; first < 256; first += 49, ++reg_no) {
    std::string publisher;
    for (int byte = first; byte < first + 49 && byte < 256; ++byte) {
      publisher += static_cast<char>(byte);
      shown_bytes += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
    }
    books += raw_image(reg_no, "", "", publisher, "", "");
  }
  file_write(folder + "/text.txt", books);
  SessionResult result = run("abc\n2\n0\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"), books);
  // The publishers, one after another, from the listing.
  const std::string label = on("\n出版单位:");
  const std::string next = on("\n出版时间:");
  std::string publishers;
  // Takes what stands between each publisher label and the date label after it, so the six pieces
  // join up to the whole run of byte values again.
  for (std::size_t at = result.output.find(label); at != std::string::npos;
       at = result.output.find(label, at + 1)) {
    std::size_t from = at + label.size();
    publishers += result.output.substr(from, result.output.find(next, from) - from);
  }
  // With bytes passed through, each value has one known form and the comparison can be exact. In
  // UTF-8 the high bytes may pair up into characters, so only the rules below are checked there.
  if (!GetParam().utf8) {
    EXPECT_EQ(publishers, shown_bytes);
    return;
  }
  for (std::size_t i = 0; i < publishers.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(publishers[i]);
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "control byte " << int{byte} << " at " << i;
    // In UTF-8 the C1 controls are the byte C2 followed by 80 to 9F. C2 A0 and above are ordinary
    // characters and may appear.
    if (byte == 0xC2 && i + 1 < publishers.size()) {
      unsigned char next_byte = static_cast<unsigned char>(publishers[i + 1]);
      EXPECT_FALSE(next_byte >= 0x80 && next_byte <= 0x9F) << "C1 control at " << i;
    }
  }
  // The values 1 to 31 open the first publisher, one question mark for each.
  EXPECT_EQ(publishers.substr(0, 31), std::string(31, '?'));
  // Printable ASCII must come through unchanged. The run crosses from the first book to the second
  // between 1 and 2, as the first publisher ends with value 49, the digit 1.
  EXPECT_NE(publishers.find(" !\"#$%&'()*+,-./0123456789:;<=>?@ABC"), std::string::npos);
}
