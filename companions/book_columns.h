// The columns of a catalogue in CSV: one per field of a record, named by the
// labels of the console's record block, in the order of the record.
#pragma once

#include <cstddef>

enum class BookColumn { reg_no, title, author, class_no, publisher, pub_date, price };

constexpr std::size_t kBookColumnCount = 7;

// The header names, in UTF-8, indexed by BookColumn.
constexpr const char* kBookColumnNames[kBookColumnCount] = {
    "登录号", "书名", "作者名", "分类号", "出版单位", "出版时间", "价格",
};
