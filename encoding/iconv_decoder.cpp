#include "encoding/iconv_decoder.h"

#include <cerrno>
#include <iconv.h>

struct IconvDecoder {
  iconv_t conversion;
};

namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

// Doubles the room of `out`, keeping what is written and where writing goes on.
void grow(std::string* out, char** to, std::size_t* to_left) {
  std::size_t written = out->size() - *to_left;
  out->resize(out->size() * 2);
  *to = out->data() + written;
  *to_left = out->size() - written;
}

}  // namespace

int iconv_decoder_present() {
  return 1;
}

int iconv_decoder_open(IconvDecoder** decoder, const char* name) {
  *decoder = nullptr;
  iconv_t conversion = iconv_open("UTF-8", name);
  if (conversion == kNotOpen) return 0;
  *decoder = new IconvDecoder{conversion};
  return 1;
}

int iconv_decoder_feed(IconvDecoder* decoder, const char* bytes, std::size_t size, bool final,
                       std::string* waiting, std::string* out) {
  // Every encoding meant here takes at most twice as many bytes in UTF-8;
  // should one take more, the room grows.
  out->resize(2 * size + 64);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = size;
  char* to = out->data();
  std::size_t to_left = out->size();
  int converted = 1;
  for (;;) {
    if (iconv(decoder->conversion, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) {
      // A conversion with a state of its own ends it.
      while (final &&
             iconv(decoder->conversion, nullptr, nullptr, &to, &to_left) ==
                 static_cast<std::size_t>(-1) &&
             errno == E2BIG)
        grow(out, &to, &to_left);
      break;
    }
    if (errno == E2BIG) {
      grow(out, &to, &to_left);
    } else {
      if (errno == EINVAL && !final)
        waiting->assign(in, in_left);
      else
        converted = 0;
      break;
    }
  }
  out->resize(out->size() - to_left);
  return converted;
}

void iconv_decoder_release(IconvDecoder* decoder) {
  if (!decoder) return;
  iconv_close(decoder->conversion);
  delete decoder;
}
