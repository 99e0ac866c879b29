// One XML part of a zip archive, inflated by libzip and parsed by expat as
// it streams by. Element names come split into their namespace's URI and
// their local name, attribute names as "namespace-URI local-name". A part
// larger than its limit, a document type declaration (which no spreadsheet
// part has, and which is how entity expansion attacks start), elements
// nested deeper than kXmlDepthLimit or a start tag longer than
// kXmlTokenLimit stop the reading.
#pragma once

#include <cstdint>
#include <expat.h>
#include <string>
#include <string_view>
#include <zip.h>

struct XmlPart;

struct XmlName {
  std::string_view uri;  // empty for none
  std::string_view local;
};

struct XmlHandlers {
  void (*start)(XmlPart* part, const XmlName& name, const char** attributes);
  void (*end)(XmlPart* part, const XmlName& name);
  void (*text)(XmlPart* part, std::string_view text);  // may be null
};

struct XmlPart {
  XML_Parser parser;
  XmlHandlers handlers;
  void* data;
  int depth;
  uint64_t parsed;  // bytes up to the end of the last event
  bool stopped;     // by a handler, or a limit
  std::string why;  // when a limit or a handler stopped it
};

// Whether the element is the one of that local name in that namespace.
[[nodiscard]] bool xml_in(const XmlName& name, std::string_view uri, std::string_view local);

// The value of the attribute in that namespace ("" for none) with that
// local name, or null.
const char* xml_attribute(const char** attributes, std::string_view uri, std::string_view local);

// Stops the reading from inside a handler, with a reason.
void xml_part_stop(XmlPart* part, std::string why);

// Finds the member of the archive by its name, in any case. 1 and *index
// set when it is there.
[[nodiscard]] int xml_part_find(zip_t* zip, const std::string& name, zip_uint64_t* index);

// Reads the member through the handlers. 1 when it was read to its end; 0
// with *why set when it could not be (not XML, a limit, or a handler
// stopped it).
[[nodiscard]] int xml_part_read(zip_t* zip, zip_uint64_t index, uint64_t limit,
                                const XmlHandlers& handlers, void* data, std::string* why);
