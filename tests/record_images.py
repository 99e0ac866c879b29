"""text.txt as the tests that drive the programs from Python make it: one
108-byte record image a book, its numbers little-endian, its text fields
GB18030 with NULs after them, the link word 0."""

import struct


def field_bytes(value, width):
    """A text field of `width` bytes: the text in GB18030 (or bytes as
    given), NULs after it; at most `width` bytes, a full field having none."""
    data = value if isinstance(value, bytes) else value.encode("gb18030")
    assert len(data) <= width, value
    return data + b"\0" * (width - len(data))


def catalogue_bytes(books):
    """The images of the books, (reg_no, title, author, class_no, publisher,
    pub_date, price) each, in the order given."""
    out = b""
    for reg_no, title, author, class_no, publisher, pub_date, price in books:
        out += struct.pack("<i", reg_no) + field_bytes(title, 20) + field_bytes(author, 8)
        out += struct.pack("<i", class_no) + field_bytes(publisher, 50) + field_bytes(pub_date, 8)
        out += field_bytes(price, 10) + b"\0\0\0\0"
    return out


def kept_catalogue_bytes(books):
    """text.txt of the books in the order of their numbers, each text with
    room for its NUL, as the console keeps them."""
    for book in books:
        for text, width in zip(book[1:3] + book[4:], (20, 8, 50, 8, 10)):
            assert len(text.encode("gb18030")) < width, text
    return catalogue_bytes(sorted(books))
