/*
 * Pulls one archive member through the XML parser in chunks and hands its events to the caller's
 * handlers, so the inflated part is not held whole. The read loop owns the parser, whose callbacks
 * share one XmlPart on the loop's stack: they record how far parsing has come, track nesting and
 * pass on split names. A stop requested in a callback makes the parse call fail, and the loop then
 * reports the recorded reason instead of the parser's.
 */
#include "sheet/xml_part.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/messages.h"
#include "sheet/sheet_reader.h"

namespace {

constexpr std::size_t kChunkSize = 1 << 16;

// Where the last event ended: what lies beyond is one token expat holds.
void progress(XmlPart* part) {
  // An event at byte index 100 that is 20 bytes long puts parsed at 120. Callbacks with nothing
  // else to do still call this, or a long run of comments would look like one growing token.
  part->parsed = static_cast<uint64_t>(XML_GetCurrentByteIndex(part->parser)) +
                 static_cast<uint64_t>(XML_GetCurrentByteCount(part->parser));
}

// "uri local", as expat gives it, split once.
XmlName name_split(const XML_Char* name) {
  std::string_view full(name);
  // The last space is the separator, as a local name cannot contain one. Both views point into
  // expat's string, so a handler that needs the name later has to copy it.
  std::size_t space = full.rfind(' ');
  if (space == std::string_view::npos) return XmlName{std::string_view(), full};
  return XmlName{full.substr(0, space), full.substr(space + 1)};
}

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  XmlPart* part = static_cast<XmlPart*>(data);
  progress(part);
  // expat can still deliver some events after a stop, such as the end of an empty element.
  if (part->stopped) return;
  // The root is depth 1. Depth rises before the start handler and falls before the end handler, so
  // for an element at depth 3 they see 3 and 2.
  if (++part->depth > kXmlDepthLimit) {
    xml_part_stop(part,
                  messages_format(_("XML elements nested more than %d deep"), kXmlDepthLimit));
    return;
  }
  part->handlers.start(part, name_split(name), attributes);
}

void on_end(void* data, const XML_Char* name) {
  XmlPart* part = static_cast<XmlPart*>(data);
  progress(part);
  if (part->stopped) return;
  part->depth -= 1;
  part->handlers.end(part, name_split(name));
}

void on_text(void* data, const XML_Char* text, int length) {
  XmlPart* part = static_cast<XmlPart*>(data);
  progress(part);
  // expat may split one run of text over several calls, so a handler has to gather the pieces.
  if (part->stopped || !part->handlers.text) return;
  part->handlers.text(part, std::string_view(text, static_cast<std::size_t>(length)));
}

void on_other(void* data, const XML_Char*) {
  progress(static_cast<XmlPart*>(data));
}

void on_instruction(void* data, const XML_Char*, const XML_Char*) {
  progress(static_cast<XmlPart*>(data));
}

void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  xml_part_stop(static_cast<XmlPart*>(data),
                _("a document type declaration, which no spreadsheet has"));
}

}  // namespace

bool xml_in(const XmlName& name, std::string_view uri, std::string_view local) {
  return name.local == local && name.uri == uri;
}

const char* xml_attribute(const char** attributes, std::string_view uri, std::string_view local) {
  for (const char** at = attributes; *at; at += 2)
    if (xml_in(name_split(at[0]), uri, local)) return at[1];
  return nullptr;
}

void xml_part_stop(XmlPart* part, std::string why) {
  if (part->stopped) return;
  part->stopped = true;
  part->why = std::move(why);
  // XML_FALSE makes the stop final rather than a pause; the XML_Parse under way then returns an
  // error, which ends the read loop.
  XML_StopParser(part->parser, XML_FALSE);
}

int xml_part_find(zip_t* zip, const std::string& name, zip_uint64_t* index) {
  zip_int64_t found = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
  if (found < 0) return 0;
  *index = static_cast<zip_uint64_t>(found);
  return 1;
}

int xml_part_read(zip_t* zip, zip_uint64_t index, uint64_t limit, const XmlHandlers& handlers,
                  void* data, std::string* why) {
  const char* name = zip_get_name(zip, index, ZIP_FL_ENC_GUESS);
  std::string part_name = name ? name : "?";
  zip_stat_t info;
  zip_stat_init(&info);
  // Turns a part away on its stated size, before inflating it; a size that is absent or too small
  // is caught by the count in the loop.
  if (zip_stat_index(zip, index, 0, &info) == 0 && (info.valid & ZIP_STAT_SIZE) &&
      info.size > limit) {
    *why = messages_format(_("%s inflates to more than %llu bytes"), part_name.c_str(),
                           static_cast<unsigned long long>(limit));
    return 0;
  }
  zip_file_t* file = zip_fopen_index(zip, index, 0);
  if (!file) {
    *why = messages_format(_("cannot read %s: %s"), part_name.c_str(),
                           zip_error_strerror(zip_get_error(zip)));
    return 0;
  }
  std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunkSize]);
  // The space given here is the separator name_split looks for, so the two must agree.
  XmlPart part{XML_ParserCreateNS(nullptr, ' '), handlers, data, 0, 0, false, ""};
  if (!chunk || !part.parser) {
    if (part.parser) XML_ParserFree(part.parser);
    zip_fclose(file);
    *why = _("out of memory");
    return 0;
  }
  // expat keeps this pointer, so part has to stay in place until the parser is freed.
  XML_SetUserData(part.parser, &part);
  XML_SetElementHandler(part.parser, on_start, on_end);
  XML_SetCharacterDataHandler(part.parser, on_text);
  XML_SetCommentHandler(part.parser, on_other);
  XML_SetProcessingInstructionHandler(part.parser, on_instruction);
  XML_SetStartDoctypeDeclHandler(part.parser, on_doctype);
  uint64_t read = 0;
  int whole = 1;
  for (;;) {
    zip_int64_t n = zip_fread(file, chunk.get(), kChunkSize);
    if (n < 0) {
      *why = messages_format(_("cannot read %s: %s"), part_name.c_str(),
                             zip_error_strerror(zip_file_get_error(file)));
      whole = 0;
      break;
    }
    read += static_cast<uint64_t>(n);
    if (read > limit) {
      *why = messages_format(_("%s inflates to more than %llu bytes"), part_name.c_str(),
                             static_cast<unsigned long long>(limit));
      whole = 0;
      break;
    }
    // A read of 0 bytes is passed on as the final call, which lets expat report a document cut off
    // before its root closes; the loop may leave only after that.
    if (XML_Parse(part.parser, chunk.get(), static_cast<int>(n), n == 0) != XML_STATUS_OK) {
      if (part.stopped)
        *why = part_name + ": " + part.why;
      else
        *why =
            messages_format(_("%s is not XML (%s at its line %llu)"), part_name.c_str(),
                            XML_ErrorString(XML_GetErrorCode(part.parser)),
                            static_cast<unsigned long long>(XML_GetCurrentLineNumber(part.parser)));
      whole = 0;
      break;
    }
    // With 65536 bytes read and the last event ending at 65000, 536 are pending. expat buffers an
    // unfinished token, so without this check one tag could take memory up to the part's whole
    // limit.
    if (read - part.parsed > kXmlTokenLimit) {
      *why = messages_format(_("%s: an XML token of more than %llu bytes"), part_name.c_str(),
                             static_cast<unsigned long long>(kXmlTokenLimit));
      whole = 0;
      break;
    }
    if (n == 0) break;
  }
  // Freed only here because the messages above still ask the parser and the file for their errors.
  XML_ParserFree(part.parser);
  zip_fclose(file);
  return whole;
}
