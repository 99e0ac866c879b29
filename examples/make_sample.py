#!/usr/bin/env python3
"""Writes examples/text.txt, a small sample catalogue for bookcat.

Each book becomes one 108-byte record image, exactly as bookcat stores it:

    offset  size  field
         0     4  reg_no     signed 32-bit, little-endian
         4    20  title      GBK text, NUL-terminated, zero-padded
        24     8  author     GBK text, NUL-terminated, zero-padded
        32     4  class_no   signed 32-bit, little-endian
        36    50  publisher  GBK text, NUL-terminated, zero-padded
        86     8  pub_date   GBK text, NUL-terminated, zero-padded
        94    10  price      GBK text, NUL-terminated, zero-padded
       104     4  link word  always 0

The records are in ascending order of reg_no, as bookcat keeps them.
Run it from anywhere: python3 examples/make_sample.py
"""

import os
import struct

# reg_no, title, author, class_no, publisher, pub_date, price
BOOKS = [
    (1001, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1982.03", "59.70"),
    (1002, "三国演义", "罗贯中", 242, "人民文学出版社", "1973.12", "39.50"),
    (1003, "水浒传", "施耐庵", 242, "人民文学出版社", "1975.10", "42.00"),
    (1004, "西游记", "吴承恩", 242, "人民文学出版社", "1980.05", "47.20"),
    (1005, "儒林外史", "吴敬梓", 242, "上海古籍出版社", "1984.08", "18.60"),
    (1006, "聊斋志异", "蒲松龄", 242, "中华书局", "1962.07", "26.00"),
    (1007, "呐喊", "鲁迅", 246, "人民文学出版社", "1973.03", "12.50"),
    (1008, "彷徨", "鲁迅", 246, "人民文学出版社", "1973.03", "11.80"),
    (1009, "骆驼祥子", "老舍", 246, "人民文学出版社", "1955.01", "15.00"),
    (1010, "围城", "钱钟书", 246, "人民文学出版社", "1991.02", "19.80"),
    (1011, "家", "巴金", 246, "人民文学出版社", "1981.05", "16.40"),
    (1012, "边城", "沈从文", 246, "北岳文艺出版社", "2002.01", "14.00"),
]

WIDTHS = {"title": 20, "author": 8, "publisher": 50, "pub_date": 8, "price": 10}
IMAGE_SIZE = 108


def text_field(value, name):
    data = value.encode("gbk")
    width = WIDTHS[name]
    if len(data) > width - 1:
        raise SystemExit(f"{name} {value!r} takes {len(data)} GBK bytes; at most {width - 1} fit")
    return data.ljust(width, b"\0")


def image(book):
    reg_no, title, author, class_no, publisher, pub_date, price = book
    data = (
        struct.pack("<i", reg_no)
        + text_field(title, "title")
        + text_field(author, "author")
        + struct.pack("<i", class_no)
        + text_field(publisher, "publisher")
        + text_field(pub_date, "pub_date")
        + text_field(price, "price")
        + struct.pack("<i", 0)
    )
    assert len(data) == IMAGE_SIZE
    return data


def main():
    numbers = [book[0] for book in BOOKS]
    if numbers != sorted(set(numbers)):
        raise SystemExit("registration numbers must be unique and ascending")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "text.txt")
    with open(path, "wb") as out:
        for book in BOOKS:
            out.write(image(book))
    print(f"wrote {len(BOOKS)} books ({len(BOOKS) * IMAGE_SIZE} bytes) to {path}")


if __name__ == "__main__":
    main()
