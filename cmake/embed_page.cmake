# Makes the catalogue page's files part of the program: writes OUTPUT, a
# header holding the bytes of HTML, STYLE and SCRIPT as they are in the
# repository (no line end changed, on any system), and the SHA-256 of the
# style and of the script in base64, as the page's Content-Security-Policy
# names them.
#
#   cmake -DHTML=... -DSTYLE=... -DSCRIPT=... -DOUTPUT=... -P embed_page.cmake

set(BASE64_DIGITS "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")

# The base64 of the bytes whose hexadecimal digits are `hex`, padded.
function(base64_of_hex hex result)
  string(LENGTH "${hex}" length)
  set(out "")
  set(at 0)
  while(at LESS length)
    math(EXPR left "${length} - ${at}")
    if(left GREATER_EQUAL 6)
      set(take 6)
    else()
      set(take ${left})
    endif()
    string(SUBSTRING "${hex}" ${at} ${take} group)
    # Three bytes make four digits of six bits; a short group is padded
    # with zero bits and then '='.
    set(padding 0)
    while(take LESS 6)
      string(APPEND group "00")
      math(EXPR take "${take} + 2")
      math(EXPR padding "${padding} + 1")
    endwhile()
    math(EXPR value "0x${group}")
    foreach(shift 18 12 6 0)
      math(EXPR digit "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${BASE64_DIGITS}" ${digit} 1 char)
      string(APPEND out "${char}")
    endforeach()
    if(padding GREATER 0)
      string(LENGTH "${out}" kept)
      math(EXPR kept "${kept} - ${padding}")
      string(SUBSTRING "${out}" 0 ${kept} out)
      foreach(i RANGE 1 ${padding})
        string(APPEND out "=")
      endforeach()
    endif()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

# The file's bytes as the body of a C++ array of char, sixteen a line.
function(bytes_of file result)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " bytes "${bytes}")
  set(${result} "${bytes}" PARENT_SCOPE)
endfunction()

bytes_of("${HTML}" html)
bytes_of("${STYLE}" style)
bytes_of("${SCRIPT}" script)
file(SHA256 "${STYLE}" style_digest)
file(SHA256 "${SCRIPT}" script_digest)
base64_of_hex("${style_digest}" style_hash)
base64_of_hex("${script_digest}" script_hash)

file(WRITE "${OUTPUT}.new" "// Made by cmake/embed_page.cmake from companions/page/: do not edit.
#pragma once

#include <string_view>

constexpr char kCataloguePageHtmlBytes[] = {
    ${html}};
constexpr char kCataloguePageStyleBytes[] = {
    ${style}};
constexpr char kCataloguePageScriptBytes[] = {
    ${script}};

constexpr std::string_view kCataloguePageHtml{kCataloguePageHtmlBytes,
                                              sizeof kCataloguePageHtmlBytes};
constexpr std::string_view kCataloguePageStyle{kCataloguePageStyleBytes,
                                               sizeof kCataloguePageStyleBytes};
constexpr std::string_view kCataloguePageScript{kCataloguePageScriptBytes,
                                                sizeof kCataloguePageScriptBytes};
constexpr std::string_view kCataloguePageStyleHash = \"sha256-${style_hash}\";
constexpr std::string_view kCataloguePageScriptHash = \"sha256-${script_hash}\";
")
# The header is touched only when it changes.
configure_file("${OUTPUT}.new" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.new")
