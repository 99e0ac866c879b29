// Where the system has no iconv, no encoding beyond the program's own.
#include "encoding/iconv_decoder.h"

int iconv_decoder_present() {
  return 0;
}

int iconv_decoder_open(IconvDecoder** decoder, const char*) {
  *decoder = nullptr;
  return 0;
}

int iconv_decoder_feed(IconvDecoder*, const char*, std::size_t, bool, std::string*, std::string*) {
  return 0;
}

void iconv_decoder_release(IconvDecoder*) {
}
