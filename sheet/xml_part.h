// One XML part of a zip archive, inflated by libzip and parsed by expat as
// it streams by. Element names come split into their namespace's URI and
// their local name; attributes are looked up by namespace and local name.
// A part larger than its limit, a document type declaration (which no
// spreadsheet part has, and which is how entity expansion attacks start),
// elements nested deeper than kXmlDepthLimit or a start tag longer than
// kXmlTokenLimit stop the reading.
//
// The namespaces are resolved here, as XML's namespaces have it: expat
// reads the names as they are written ("table:table-cell"), and each
// prefix is looked up among the declarations in force (xmlns:table="...",
// and xmlns="..." for names without one), which are read once, where they
// are made. So no name is matched against a whole URI more than once a
// document: each declared namespace remembers the URI constants of the
// readers it was found to be, and not to be. A prefix declared nowhere
// is an error of the document, as expat's own namespace processing has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// libzip's archive, as <zip.h> declares it: the readers' callers open it.
typedef struct zip zip_t;

// The reading under way: the parser and the declarations in force,
// xml_part.cpp's own.
struct XmlReading;

// A namespace declared in the part: its prefix ("" for the default one) and
// URI, the depth of the element that declared it, and which URI constants
// it was found to be and not to be (by their addresses).
struct XmlNamespace {
  std::string prefix;
  std::string uri;
  int depth;
  int under;  // the declaration in force before it in its slot, or -1
  const char* same_as;
  const char* differs_from[4];
};

// The most namespace declarations in force at once; a part that declares
// more stops the reading (spreadsheets declare a few dozen).
constexpr std::size_t kXmlNamespacesLimit = 1000;

struct XmlName {
  std::string_view uri;  // empty for none
  std::string_view local;
  XmlNamespace* space;  // the declaration it is in, or null for none
};

// The part being read, as its handlers see it.
struct XmlPart {
  void* data;           // the handlers' own, as xml_part_read was given it
  uint64_t parsed;      // bytes up to the end of the last event
  XmlReading* reading;  // the rest of the reading's state
  // The element's own mark: 0 when its start handler is called, which may
  // set it; its end handler finds there what the start left.
  int tag;
};

struct XmlHandlers {
  void (*start)(XmlPart* part, const XmlName& name, const char** attributes);
  void (*end)(XmlPart* part, const XmlName& name);
  void (*text)(XmlPart* part, std::string_view text);  // may be null
};

// Whether two names are the same: names are short, and most differ in
// their length or first letter.
inline bool xml_same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Whether the declared namespace is the URI constant `uri` (see xml_in).
[[nodiscard]] bool xml_namespace_is(XmlNamespace* space, std::string_view uri);

// Whether the element is the one of that local name in that namespace.
// `uri` is a constant of the caller's (a literal, or a constexpr
// string_view): it is known again by its address.
[[nodiscard]] inline bool xml_in(const XmlName& name, std::string_view uri,
                                 std::string_view local) {
  if (!xml_same(name.local, local)) return false;
  if (!name.space) return name.uri == uri;
  return uri.data() == name.space->same_as || xml_namespace_is(name.space, uri);
}

// The value of the attribute in that namespace ("" for none) with that
// local name, or null. `attributes` are those the start handler was given,
// and it is called from that handler; `uri` is a constant as for xml_in.
const char* xml_attribute(const char** attributes, std::string_view uri, std::string_view local);

// The values of the attributes in that namespace whose local names are
// locals[0, count) into values[0, count), each what xml_attribute gives for
// it, in one pass over the attributes; called as xml_attribute is.
void xml_attributes(const char** attributes, std::string_view uri, const std::string_view* locals,
                    std::size_t count, const char** values);

// Stops the reading from inside a handler, with a reason.
void xml_part_stop(XmlPart* part, std::string why);

// Finds the member of the archive by its name, in any case. 1 and *index
// set when it is there.
[[nodiscard]] int xml_part_find(zip_t* zip, const std::string& name, uint64_t* index);

// Reads the member through the handlers. 1 when it was read to its end; 0
// with *why set when it could not be (not XML, a limit, or a handler
// stopped it). A member of a megabyte or more is inflated on a thread of its
// own, a few reads ahead of the parsing.
[[nodiscard]] int xml_part_read(zip_t* zip, uint64_t index, uint64_t limit,
                                const XmlHandlers& handlers, void* data, std::string* why);

// The same through expat's own namespace processing, every name with its
// whole URI, every member inflated in turn: the plain twin the tests hold
// xml_part_read to, event by event and error by error.
[[nodiscard]] int xml_part_read_plain(zip_t* zip, uint64_t index, uint64_t limit,
                                      const XmlHandlers& handlers, void* data, std::string* why);
