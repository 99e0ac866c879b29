#include "sheet/xml_part.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <expat.h>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#include <zip.h>

#include "platform/signals.h"
#include "sheet/sheet_reader.h"
#include "words/messages.h"

// An attribute's name as written, taken apart once for its element.
struct XmlAttributeName {
  std::string_view prefix;  // "" for none
  std::string_view local;
  XmlNamespace* space;  // its prefix's declaration, null for none
  bool declaration;     // xmlns or xmlns:P, no attribute of the element's own
};

// An element begun and not yet ended, for its end: its namespace's
// declaration (as XmlName's), and where its local name stands in its name as
// written, which its end tag repeats.
struct XmlOpen {
  XmlNamespace* space;
  uint32_t local_at;
  uint32_t local_size;
  int tag;  // as its start handler left it
};

// A part's reading: what its handlers see (part, whose `reading` leads
// back here), and the parser's and the namespaces' state.
struct XmlReading {
  XmlPart part;
  XML_Parser parser;
  XmlHandlers handlers;
  int depth;
  bool stopped;     // by a handler, or a limit
  std::string why;  // when a limit or a handler stopped it
  bool plain;       // read by the plain twin: expat's own namespace processing
  XML_Error error;  // a namespace error of the document, reported as expat reports its own
  unsigned long long error_line;  // the line of its tag
  // The declarations in force, the innermost last (where names found
  // in them point, so a deque: none moves while in force), and for each of
  // 256 slots (by a hash of the prefix, seeded anew for each part, so that
  // no file can choose prefixes that all fall in one) the innermost of
  // that slot, the others in force there linked through `under`.
  std::deque<XmlNamespace> spaces;
  int slots[256];
  std::size_t seed;
  // The innermost declaration of the default namespace in force (xmlns=,
  // whose URI may be "" again), or null: what names without a prefix are in.
  XmlNamespace* default_space;
  // The elements begun and not yet ended.
  std::vector<XmlOpen> open;
  // The attributes of the element whose start handler runs, and their names;
  // how many of them have a prefix, and are no declaration.
  const char** names_of;
  std::vector<XmlAttributeName> names;
  std::size_t prefixed;
};

namespace {

constexpr std::size_t kChunkSize = 1 << 16;

void reading_stop(XmlReading* part, std::string why) {
  if (part->stopped) return;
  part->stopped = true;
  part->why = std::move(why);
  XML_StopParser(part->parser, XML_FALSE);
}

// Where the last event ended: what lies beyond is one token expat holds.
void progress(XmlReading* part) {
  part->part.parsed = static_cast<uint64_t>(XML_GetCurrentByteIndex(part->parser)) +
                      static_cast<uint64_t>(XML_GetCurrentByteCount(part->parser));
}

// "uri local", as expat's own namespace processing gives it (the plain
// twin), split once.
XmlName name_split(const XML_Char* name) {
  std::string_view full(name);
  std::size_t space = full.rfind(' ');
  if (space == std::string_view::npos) return XmlName{std::string_view(), full, nullptr};
  return XmlName{full.substr(0, space), full.substr(space + 1), nullptr};
}

constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsUri = "http://www.w3.org/2000/xmlns/";

// The part whose start handler runs, for xml_attribute's prefixes.
thread_local XmlReading* starting = nullptr;

// Parts read so far, one of the seeds of each part's slots.
thread_local std::size_t parts_read = 0;

std::size_t slot_of(const XmlReading& part, std::string_view prefix) {
  std::size_t hash = part.seed;
  for (char c : prefix) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return (hash ^ hash >> 29) % (sizeof part.slots / sizeof part.slots[0]);
}

// The innermost declaration of the prefix in force, or null.
XmlNamespace* namespace_find(XmlReading* part, std::string_view prefix) {
  for (int at = part->slots[slot_of(*part, prefix)]; at >= 0;) {
    XmlNamespace& space = part->spaces[static_cast<std::size_t>(at)];
    if (xml_same(space.prefix, prefix)) return &space;
    at = space.under;
  }
  return nullptr;
}

// A declaration put in force, the innermost.
void namespace_push(XmlReading* part, std::string_view prefix, std::string_view uri) {
  int& slot = part->slots[slot_of(*part, prefix)];
  part->spaces.push_back(
      XmlNamespace{std::string(prefix), std::string(uri), part->depth, slot, nullptr, {}});
  slot = static_cast<int>(part->spaces.size() - 1);
  if (prefix.empty()) part->default_space = &part->spaces.back();
}

// The innermost declaration taken out of force.
void namespace_pop(XmlReading* part) {
  const XmlNamespace& space = part->spaces.back();
  const bool default_space = space.prefix.empty();
  part->slots[slot_of(*part, space.prefix)] = space.under;
  part->spaces.pop_back();
  if (default_space) part->default_space = namespace_find(part, "");
}

// A namespace error of the document: the reading stops, and it is reported
// as expat reports the same error of its own namespace processing.
void namespace_error(XmlReading* part, XML_Error error) {
  if (part->stopped) return;
  part->error = error;
  part->error_line = static_cast<unsigned long long>(XML_GetCurrentLineNumber(part->parser));
  reading_stop(part, "");
}

// A name as written split at its colon: 1 with the prefix ("" for none) and
// the local name; 0 when it is no qualified name (an empty prefix or local
// name, or a second colon), which expat's namespace processing takes for a
// token that is not well-formed. One pass over the name.
int name_parts(const XML_Char* name, std::string_view* prefix, std::string_view* local) {
  const XML_Char* colon = nullptr;
  const XML_Char* at = name;
  int colons = 0;
  for (; *at; ++at)
    if (*at == ':' && colons++ == 0) colon = at;
  if (!colon) {
    *prefix = std::string_view();
    *local = std::string_view(name, static_cast<std::size_t>(at - name));
    return 1;
  }
  *prefix = std::string_view(name, static_cast<std::size_t>(colon - name));
  *local = std::string_view(colon + 1, static_cast<std::size_t>(at - colon - 1));
  return colons == 1 && !prefix->empty() && !local->empty();
}

// The element's attributes' names taken apart into part->names, and the
// namespaces it declares put in force; 0 (the reading stopped) when a
// name is no qualified name, or a declaration is one the namespaces of XML
// refuse.
int names_take(XmlReading* part, const XML_Char** attributes) {
  part->names.clear();
  part->names_of = attributes;
  part->prefixed = 0;
  for (const XML_Char** at = attributes; *at; at += 2) {
    XmlAttributeName name{};
    if (!name_parts(at[0], &name.prefix, &name.local)) {
      namespace_error(part, XML_ERROR_INVALID_TOKEN);
      return 0;
    }
    name.declaration =
        name.prefix.empty() ? xml_same(name.local, "xmlns") : xml_same(name.prefix, "xmlns");
    part->names.push_back(name);
    if (!name.declaration) {
      part->prefixed += name.prefix.empty() ? 0 : 1;
      continue;
    }
    std::string_view prefix = name.prefix.empty() ? std::string_view() : name.local;
    std::string_view uri(at[1]);
    XML_Error refused = XML_ERROR_NONE;
    if (prefix == "xmlns")
      refused = XML_ERROR_RESERVED_PREFIX_XMLNS;
    else if (prefix == "xml" && uri != kXmlUri)
      refused = XML_ERROR_RESERVED_PREFIX_XML;
    else if (prefix != "xml" && (uri == kXmlUri || uri == kXmlnsUri))
      refused = XML_ERROR_RESERVED_NAMESPACE_URI;
    else if (!prefix.empty() && uri.empty())
      refused = XML_ERROR_UNDECLARING_PREFIX;
    if (refused != XML_ERROR_NONE) {
      namespace_error(part, refused);
      return 0;
    }
    if (part->spaces.size() >= kXmlNamespacesLimit) {
      reading_stop(part, text_format(_("more than %zu XML namespaces declared at once"),
                                     kXmlNamespacesLimit));
      return 0;
    }
    namespace_push(part, prefix, uri);
  }
  return 1;
}

// The element's name resolved among the declarations in force; 0 (the
// reading stopped) for a prefix declared nowhere or no qualified name.
int element_name(XmlReading* part, const XML_Char* written, XmlName* name) {
  std::string_view prefix;
  if (!name_parts(written, &prefix, &name->local)) {
    namespace_error(part, XML_ERROR_INVALID_TOKEN);
    return 0;
  }
  name->space = prefix.empty() ? part->default_space : namespace_find(part, prefix);
  if (!name->space && !prefix.empty()) {
    namespace_error(part, XML_ERROR_UNBOUND_PREFIX);
    return 0;
  }
  // xmlns="" takes the default namespace away again.
  if (name->space && name->space->uri.empty()) name->space = nullptr;
  name->uri = name->space ? std::string_view(name->space->uri) : std::string_view();
  return 1;
}

// The attributes' prefixes resolved, each of which must be declared, and
// no two attributes the same name once resolved, as in expat's own
// processing.
int names_resolve(XmlReading* part) {
  if (part->prefixed == 0) return 1;
  std::size_t count = part->names.size();
  for (std::size_t i = 0; i < count; ++i) {
    XmlAttributeName& name = part->names[i];
    if (name.declaration || name.prefix.empty()) continue;
    name.space = namespace_find(part, name.prefix);
    if (!name.space) {
      namespace_error(part, XML_ERROR_UNBOUND_PREFIX);
      return 0;
    }
    for (std::size_t j = 0; j < i; ++j) {
      const XmlAttributeName& other = part->names[j];
      if (other.space && xml_same(other.local, name.local) && other.space->uri == name.space->uri) {
        namespace_error(part, XML_ERROR_DUPLICATE_ATTRIBUTE);
        return 0;
      }
    }
  }
  return 1;
}

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  XmlReading* part = static_cast<XmlReading*>(data);
  progress(part);
  if (part->stopped) return;
  if (++part->depth > kXmlDepthLimit) {
    reading_stop(part, text_format(_("XML elements nested more than %d deep"), kXmlDepthLimit));
    return;
  }
  XmlName element;
  if (part->plain) {
    element = name_split(name);
  } else if (!names_take(part, attributes) || !element_name(part, name, &element) ||
             !names_resolve(part)) {
    return;
  }
  // A start tag is shorter than the token limit, far within 32 bits.
  part->open.push_back(XmlOpen{element.space, static_cast<uint32_t>(element.local.data() - name),
                               static_cast<uint32_t>(element.local.size()), 0});
  starting = part;
  part->part.tag = 0;
  part->handlers.start(&part->part, element, attributes);
  part->open.back().tag = part->part.tag;
  starting = nullptr;
  part->names_of = nullptr;
}

void on_end(void* data, const XML_Char* name) {
  XmlReading* part = static_cast<XmlReading*>(data);
  progress(part);
  if (part->stopped) return;
  if (part->open.empty()) return;
  // The namespace its start resolved, and its local name where it stood in
  // the start tag's name, in the end's own (expat holds the end tag to the
  // same name), since the start's bytes were expat's and may have moved
  // since.
  const XmlOpen open = part->open.back();
  part->open.pop_back();
  XmlName element;
  if (part->plain) {
    element = name_split(name);
  } else {
    element.space = open.space;
    element.uri = open.space ? std::string_view(open.space->uri) : std::string_view();
    element.local = std::string_view(name + open.local_at, open.local_size);
  }
  int depth = part->depth;
  part->depth -= 1;
  part->part.tag = open.tag;
  part->handlers.end(&part->part, element);
  // The element's own declarations end with it.
  while (!part->spaces.empty() && part->spaces.back().depth == depth) namespace_pop(part);
}

void on_text(void* data, const XML_Char* text, int length) {
  XmlReading* part = static_cast<XmlReading*>(data);
  progress(part);
  if (part->stopped || !part->handlers.text) return;
  part->handlers.text(&part->part, std::string_view(text, static_cast<std::size_t>(length)));
}

void on_other(void* data, const XML_Char*) {
  progress(static_cast<XmlReading*>(data));
}

void on_instruction(void* data, const XML_Char*, const XML_Char*) {
  progress(static_cast<XmlReading*>(data));
}

void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  reading_stop(static_cast<XmlReading*>(data),
               _("a document type declaration, which no spreadsheet has"));
}

}  // namespace

// Whether the declared namespace is the URI constant: by its address once
// it has been compared.
bool xml_namespace_is(XmlNamespace* space, std::string_view uri) {
  if (uri.data() == space->same_as) return true;
  for (const char* other : space->differs_from)
    if (other == uri.data()) return false;
  if (space->uri == uri) {
    space->same_as = uri.data();
    return true;
  }
  std::memmove(space->differs_from + 1, space->differs_from,
               sizeof space->differs_from - sizeof space->differs_from[0]);
  space->differs_from[0] = uri.data();
  return false;
}

const char* xml_attribute(const char** attributes, std::string_view uri, std::string_view local) {
  XmlReading* part = starting;
  if (part && part->plain) {
    for (const char** at = attributes; *at; at += 2)
      if (xml_in(name_split(at[0]), uri, local)) return at[1];
    return nullptr;
  }
  if (part && attributes == part->names_of) {
    for (std::size_t i = 0; i < part->names.size(); ++i) {
      const XmlAttributeName& name = part->names[i];
      if (name.declaration || !xml_same(name.local, local)) continue;
      if (uri.empty() ? name.prefix.empty() : name.space && xml_namespace_is(name.space, uri))
        return attributes[2 * i + 1];
    }
    return nullptr;
  }
  for (const char** at = attributes; *at; at += 2) {
    const char* colon = std::strchr(at[0], ':');
    if (!colon) {
      // No prefix: in no namespace (a declaration, "xmlns", is none of
      // the attributes).
      if (uri.empty() && local == at[0] && std::strcmp(at[0], "xmlns") != 0) return at[1];
      continue;
    }
    if (uri.empty() || !part || local != colon + 1) continue;
    std::string_view prefix(at[0], static_cast<std::size_t>(colon - at[0]));
    if (prefix == "xmlns") continue;
    XmlNamespace* space = namespace_find(part, prefix);
    if (space && xml_namespace_is(space, uri)) return at[1];
  }
  return nullptr;
}

void xml_attributes(const char** attributes, std::string_view uri, const std::string_view* locals,
                    std::size_t count, const char** values) {
  XmlReading* part = starting;
  if (!part || part->plain || attributes != part->names_of) {
    for (std::size_t k = 0; k < count; ++k) values[k] = xml_attribute(attributes, uri, locals[k]);
    return;
  }
  for (std::size_t k = 0; k < count; ++k) values[k] = nullptr;
  std::size_t found = 0;
  for (std::size_t i = 0; i < part->names.size() && found < count; ++i) {
    const XmlAttributeName& name = part->names[i];
    if (name.declaration || (uri.empty() ? !name.prefix.empty() : !name.space)) continue;
    const std::string_view local = name.local;
    for (std::size_t k = 0; k < count; ++k) {
      const std::string_view wanted = locals[k];
      if (values[k] || !xml_same(wanted, local)) continue;
      // The attribute's namespace is the same whichever name it is.
      if (!uri.empty() && !xml_namespace_is(name.space, uri)) break;
      values[k] = attributes[2 * i + 1];
      found += 1;
    }
  }
}

void xml_part_stop(XmlPart* part, std::string why) {
  reading_stop(part->reading, std::move(why));
}

int xml_part_find(zip_t* zip, const std::string& name, uint64_t* index) {
  zip_int64_t found = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
  if (found < 0) return 0;
  *index = static_cast<uint64_t>(found);
  return 1;
}

namespace {

// A large member inflated on a thread of its own, a few slots of reads
// ahead of the parsing (inflating is about a tenth of a sheet's reading),
// and handed over read by read, each as zip_fread gave it: the same reads
// of kChunkSize as when it is inflated in turn, which a smaller member is,
// a member read by the plain twin, and any when no thread can start.
constexpr std::size_t kInflateSlots = 4;
constexpr std::size_t kInflateReads = 8;  // reads of a slot
constexpr uint64_t kInflateOnAThreadFrom = uint64_t{1} << 20;

struct InflateSlot {
  zip_int64_t sizes[kInflateReads];  // each read's, the last one 0 (the end) or -1 (a failure)
  std::size_t count;
};

struct Inflation {
  zip_file_t* file;
  std::unique_ptr<char[]> bytes;  // the slots' reads, kChunkSize each
  InflateSlot slots[kInflateSlots];
  std::mutex lock;
  std::condition_variable changed;
  std::size_t filled;  // slots filled in all (by the thread)
  std::size_t taken;   // slots the parsing is done with
  bool quit;           // the parsing wants no more
  bool threaded;
  std::thread thread;
  // The parsing's: its slot, by count, its next read there, and the slots
  // it has seen filled.
  std::size_t slot;
  std::size_t at;
  std::size_t filled_seen;
};

char* inflation_read_bytes(Inflation* inflation, std::size_t slot, std::size_t read) {
  return inflation->bytes.get() + (slot * kInflateReads + read) * kChunkSize;
}

// The thread: fills slots while there is room, until the member's end, a
// failure, or the parsing's end. Signals are held back on it, so that they
// arrive on the program's own thread, as they did before it started.
void inflation_run(Inflation* inflation) {
  SignalsHeld before{};
  signal_actions_hold(0, &before);
  for (std::size_t slot = 0;; ++slot) {
    {
      std::unique_lock<std::mutex> held(inflation->lock);
      inflation->changed.wait(held, [&] {
        return inflation->quit || inflation->filled - inflation->taken < kInflateSlots;
      });
      if (inflation->quit) return;
    }
    InflateSlot& filling = inflation->slots[slot % kInflateSlots];
    bool last = false;
    filling.count = 0;
    while (filling.count < kInflateReads && !last) {
      zip_int64_t n = zip_fread(
          inflation->file, inflation_read_bytes(inflation, slot % kInflateSlots, filling.count),
          kChunkSize);
      filling.sizes[filling.count++] = n;
      last = n <= 0;
    }
    {
      std::lock_guard<std::mutex> held(inflation->lock);
      inflation->filled += 1;
    }
    inflation->changed.notify_all();
    if (last) return;
  }
}

// Starts the inflating: on its thread when `threaded` and one can start. 0
// when there is no memory for the reads.
int inflation_start(Inflation* inflation, zip_file_t* file, bool threaded) {
  inflation->file = file;
  inflation->threaded = false;
  inflation->bytes.reset(
      new (std::nothrow) char[threaded ? kInflateSlots * kInflateReads * kChunkSize : kChunkSize]);
  if (!inflation->bytes) return 0;
  if (!threaded) return 1;
  inflation->filled = 0;
  inflation->taken = 0;
  inflation->quit = false;
  inflation->slot = 0;
  inflation->at = 0;
  inflation->filled_seen = 0;
  // The standard library tells of a thread that cannot start only by
  // throwing; the member is then inflated in turn.
  try {
    inflation->thread = std::thread(inflation_run, inflation);
    inflation->threaded = true;
  } catch (const std::system_error&) {
    inflation->threaded = false;
  }
  return 1;
}

// The next read: its bytes and *size, which is 0 at the member's end and
// negative when it could not be read.
const char* inflation_next(Inflation* inflation, zip_int64_t* size) {
  if (!inflation->threaded) {
    char* bytes = inflation->bytes.get();
    *size = zip_fread(inflation->file, bytes, kChunkSize);
    return bytes;
  }
  InflateSlot* current = &inflation->slots[inflation->slot % kInflateSlots];
  if (inflation->slot < inflation->filled_seen && inflation->at == current->count) {
    {
      std::lock_guard<std::mutex> held(inflation->lock);
      inflation->taken += 1;
    }
    inflation->changed.notify_all();
    inflation->slot += 1;
    inflation->at = 0;
    current = &inflation->slots[inflation->slot % kInflateSlots];
  }
  if (inflation->slot >= inflation->filled_seen) {
    std::unique_lock<std::mutex> held(inflation->lock);
    inflation->changed.wait(held, [&] { return inflation->filled > inflation->slot; });
    inflation->filled_seen = inflation->filled;
  }
  *size = current->sizes[inflation->at];
  return inflation_read_bytes(inflation, inflation->slot % kInflateSlots, inflation->at++);
}

// Ends the inflating, where the parsing ended.
void inflation_end(Inflation* inflation) {
  if (!inflation->threaded) return;
  {
    std::lock_guard<std::mutex> held(inflation->lock);
    inflation->quit = true;
  }
  inflation->changed.notify_all();
  inflation->thread.join();
}

int part_read(zip_t* zip, uint64_t index, uint64_t limit, const XmlHandlers& handlers, void* data,
              std::string* why, bool plain) {
  const char* name = zip_get_name(zip, index, ZIP_FL_ENC_GUESS);
  std::string part_name = name ? name : "?";
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat_index(zip, index, 0, &info) == 0 && (info.valid & ZIP_STAT_SIZE) &&
      info.size > limit) {
    *why = text_format(_("%s inflates to more than %llu bytes"), part_name.c_str(),
                       static_cast<unsigned long long>(limit));
    return 0;
  }
  zip_file_t* file = zip_fopen_index(zip, index, 0);
  if (!file) {
    *why = text_format(_("cannot read %s: %s"), part_name.c_str(),
                       zip_error_strerror(zip_get_error(zip)));
    return 0;
  }
  XmlReading part{XmlPart{data, 0, nullptr, 0},
                  plain ? XML_ParserCreateNS(nullptr, ' ') : XML_ParserCreate(nullptr),
                  handlers,
                  0,
                  false,
                  "",
                  plain,
                  XML_ERROR_NONE,
                  0,
                  {},
                  {},
                  reinterpret_cast<std::uintptr_t>(&part) * 0x9E3779B97F4A7C15u ^ ++parts_read,
                  nullptr,
                  {},
                  nullptr,
                  {},
                  0};
  part.part.reading = &part;
  for (int& slot : part.slots) slot = -1;
  namespace_push(&part, "xml", kXmlUri);
  Inflation inflation{};
  const bool large = !(info.valid & ZIP_STAT_SIZE) || info.size >= kInflateOnAThreadFrom;
  if (!part.parser || !inflation_start(&inflation, file, large && !plain)) {
    if (part.parser) XML_ParserFree(part.parser);
    zip_fclose(file);
    *why = _("out of memory");
    return 0;
  }
  XML_SetUserData(part.parser, &part);
  XML_SetElementHandler(part.parser, on_start, on_end);
  XML_SetCharacterDataHandler(part.parser, on_text);
  XML_SetCommentHandler(part.parser, on_other);
  XML_SetProcessingInstructionHandler(part.parser, on_instruction);
  XML_SetStartDoctypeDeclHandler(part.parser, on_doctype);
  uint64_t read = 0;
  int whole = 1;
  for (;;) {
    zip_int64_t n = 0;
    const char* chunk = inflation_next(&inflation, &n);
    if (n < 0) {
      *why = text_format(_("cannot read %s: %s"), part_name.c_str(),
                         zip_error_strerror(zip_file_get_error(file)));
      whole = 0;
      break;
    }
    read += static_cast<uint64_t>(n);
    if (read > limit) {
      *why = text_format(_("%s inflates to more than %llu bytes"), part_name.c_str(),
                         static_cast<unsigned long long>(limit));
      whole = 0;
      break;
    }
    if (XML_Parse(part.parser, chunk, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
      if (part.stopped && part.error == XML_ERROR_NONE)
        *why = part_name + ": " + part.why;
      else
        *why = text_format(
            _("%s is not XML (%s at its line %llu)"), part_name.c_str(),
            XML_ErrorString(part.error != XML_ERROR_NONE ? part.error
                                                         : XML_GetErrorCode(part.parser)),
            part.error != XML_ERROR_NONE
                ? part.error_line
                : static_cast<unsigned long long>(XML_GetCurrentLineNumber(part.parser)));
      whole = 0;
      break;
    }
    if (read - part.part.parsed > kXmlTokenLimit) {
      *why = text_format(_("%s: an XML token of more than %llu bytes"), part_name.c_str(),
                         static_cast<unsigned long long>(kXmlTokenLimit));
      whole = 0;
      break;
    }
    if (n == 0) break;
  }
  inflation_end(&inflation);
  XML_ParserFree(part.parser);
  zip_fclose(file);
  return whole;
}

}  // namespace

int xml_part_read(zip_t* zip, uint64_t index, uint64_t limit, const XmlHandlers& handlers,
                  void* data, std::string* why) {
  return part_read(zip, index, limit, handlers, data, why, false);
}

int xml_part_read_plain(zip_t* zip, uint64_t index, uint64_t limit, const XmlHandlers& handlers,
                        void* data, std::string* why) {
  return part_read(zip, index, limit, handlers, data, why, true);
}
