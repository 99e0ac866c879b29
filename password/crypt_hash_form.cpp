#include <cstring>

#include "password/crypt_hash.h"

namespace {

// The methods whose hashes are checked by their form: the prefix, and the
// length of what follows the last "$" (for bcrypt, its salt and hash).
struct HashForm {
  const char* prefix;
  std::size_t tail;
};
constexpr HashForm kHashForms[] = {
    {"$y$", 43}, {"$gy$", 43}, {"$7$", 43}, {"$6$", 86}, {"$2b$", 53}, {"$2y$", 53}, {"$2a$", 53},
};

bool is_hash_character(char c) {
  return c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

const HashForm* form_of(const std::string& hash) {
  for (const HashForm& form : kHashForms)
    if (hash.compare(0, std::strlen(form.prefix), form.prefix) == 0) return &form;
  return nullptr;
}

}  // namespace

int crypt_hash_form_known(const std::string& hash) {
  return form_of(hash) != nullptr;
}

int crypt_hash_form_looks_whole(const std::string& hash) {
  const HashForm* form = form_of(hash);
  if (!form) return 0;
  std::size_t tail = hash.size() - hash.rfind('$') - 1;
  if (tail != form->tail) return 0;
  for (std::size_t i = hash.size() - tail; i < hash.size(); ++i)
    if (!is_hash_character(hash[i])) return 0;
  return 1;
}
