// The spreadsheet parts' XML read with the namespaces resolved from their
// declarations (sheet/xml_part.h) against its plain twin, expat's own
// namespace processing with every name's whole URI: event by event, each
// attribute looked up, and each error as it is reported, over documents
// as spreadsheets write them and over every way of getting the namespaces
// of XML wrong.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>
#include <zip.h>

#include "session.h"
#include "sheet/sheet_reader.h"
#include "sheet/xml_part.h"

namespace {

constexpr std::string_view kU = "u";
constexpr std::string_view kV = "v";
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kXml = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlns = "http://www.w3.org/2000/xmlns/";
constexpr std::string_view kNone = "";

// Every attribute each start handler asks for, by namespace and local name.
struct Query {
  std::string_view uri;
  std::string_view local;
};
const Query kQueries[] = {
    {kNone, "r"},       {kNone, "s"},
    {kNone, "t"},       {kNone, "x"},
    {kU, "x"},          {kV, "x"},
    {kU, "y"},          {kNone, "xmlns"},
    {kXmlns, "p"},      {kXml, "space"},
    {kTable, "name"},   {kOffice, "value-type"},
    {kOffice, "value"}, {kTable, "style-name"},
    {kNone, "name"},    {kU, "b:c"},
};
const std::string_view kUris[] = {kNone, kU, kV, kMain, kTable, kOffice, kXml};

struct Log {
  std::string events;
};

void log_name(Log* log, char kind, const XmlName& name) {
  log->events += kind;
  // Which of the URIs it is, through xml_in, and its local name.
  for (std::string_view uri : kUris)
    if (xml_in(name, uri, name.local)) log->events += "[" + std::string(uri) + "]";
  log->events += std::string(name.local) + "\n";
}

void on_start(XmlPart* part, const XmlName& name, const char** attributes) {
  Log* log = static_cast<Log*>(part->data);
  log_name(log, 'S', name);
  for (const Query& query : kQueries) {
    const char* value = xml_attribute(attributes, query.uri, query.local);
    if (value)
      log->events +=
          "  @" + std::string(query.uri) + " " + std::string(query.local) + "=" + value + "\n";
  }
  // The same asked for all at once, each namespace's names in one pass
  // (one of them twice), as the readers ask for a cell's.
  for (std::string_view uri : kUris) {
    std::vector<std::string_view> locals;
    for (const Query& query : kQueries)
      if (query.uri == uri) locals.push_back(query.local);
    locals.push_back("x");
    std::vector<const char*> values(locals.size(), "unset");
    xml_attributes(attributes, uri, locals.data(), locals.size(), values.data());
    for (std::size_t k = 0; k < locals.size(); ++k) {
      const char* one = xml_attribute(attributes, uri, locals[k]);
      if ((one == nullptr) != (values[k] == nullptr) || (one && std::string(one) != values[k]))
        log->events +=
            "  xml_attributes differs at " + std::string(uri) + " " + std::string(locals[k]) + "\n";
    }
  }
  // A handler that stops the reading, as the readers do.
  if (name.local == "stop") xml_part_stop(part, "stopped here");
}

void on_end(XmlPart* part, const XmlName& name) {
  log_name(static_cast<Log*>(part->data), 'E', name);
}

void on_text(XmlPart* part, std::string_view text) {
  static_cast<Log*>(part->data)->events += "T" + std::string(text) + "\n";
}

struct XmlPartTwins : TestFolder {
  // The document read both ways, as the member of an archive (compressed,
  // when it is large), within `limit` bytes.
  void expect_twins_agree(const std::string& xml, uint64_t limit = 1 << 20) {
    SCOPED_TRACE(xml.substr(0, 200));
    const std::string path = folder + "/part.zip";
    int error = 0;
    zip_t* made = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(made, nullptr);
    zip_source_t* source = zip_source_buffer(made, xml.data(), xml.size(), 0);
    ASSERT_GE(zip_file_add(made, "part.xml", source, 0), 0);
    ASSERT_EQ(zip_set_file_compression(made, 0, ZIP_CM_DEFLATE, 1), 0);
    ASSERT_EQ(zip_close(made), 0);
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    zip_uint64_t index = 0;
    ASSERT_TRUE(xml_part_find(zip, "part.xml", &index));
    Log fast;
    Log plain;
    std::string fast_why;
    std::string plain_why;
    int fast_whole =
        xml_part_read(zip, index, limit, {on_start, on_end, on_text}, &fast, &fast_why);
    int plain_whole =
        xml_part_read_plain(zip, index, limit, {on_start, on_end, on_text}, &plain, &plain_why);
    zip_discard(zip);
    EXPECT_EQ(fast.events, plain.events);
    EXPECT_EQ(fast_whole, plain_whole);
    EXPECT_EQ(fast_why, plain_why);
  }
};

}  // namespace

TEST_F(XmlPartTwins, PartsAsSpreadsheetsWriteThem) {
  const char* documents[] = {
      // An .xlsx sheet: the default namespace, and one prefix.
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
      " 书 </t></is></c><c r=\"B1\"><v>7</v></c></row></sheetData></worksheet>",
      // An .ods content: prefixes only, declared at the root.
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
      "<table:table table:name=\"Sheet1\"><table:table-row table:style-name=\"ro1\">"
      "<table:table-cell office:value-type=\"float\" office:value=\"3\"><text:p>3</text:p>"
      "</table:table-cell></table:table-row></table:table></office:body>"
      "</office:document-content>",
      // The same namespace under two prefixes, and a prefix redeclared
      // inside, then back in force after.
      "<a xmlns:p=\"u\" xmlns:q=\"u\"><p:b q:x=\"1\"/><c xmlns:p=\"v\"><p:d p:x=\"2\"/></c>"
      "<p:e p:x=\"3\"/></a>",
      // The default namespace set, taken away, and set again below.
      "<a xmlns=\"u\"><b x=\"1\"/><c xmlns=\"\"><d/><e xmlns=\"v\"><f/></e><g/></c><h/></a>",
      // xml: needs no declaration; xmlns:xml to its own URI is allowed.
      "<a xml:space=\"preserve\"><b xmlns:xml=\"http://www.w3.org/XML/1998/namespace\""
      " xml:space=\"default\"/></a>",
      // Attributes of no namespace beside namespaced ones of the same name.
      "<a xmlns:p=\"u\" xmlns:v=\"v\" x=\"0\" p:x=\"1\" v:x=\"2\" name=\"n\"/>",
      // Text, comments and instructions among the elements.
      "<a><!-- c --><?pi x?>one<b/>two</a>",
      // A handler stops the reading.
      "<a xmlns:p=\"u\"><p:stop/><b/></a>",
  };
  for (const char* document : documents) expect_twins_agree(document);
}

TEST_F(XmlPartTwins, EveryWayOfGettingTheNamespacesWrongIsTheSameError) {
  const char* documents[] = {
      "<a><p:b/></a>",                  // a prefix declared nowhere
      "<a>\n<b\np:x='1'/></a>",         // on an attribute, lines later
      "<a xmlns:p='u'/><p:b/>",         // out of its scope (and a second root)
      "<a xmlns:p='u'><b/></a><p:c/>",  // the same after the root
      "<a xmlns:p='u'><b/></a>\n",      // fine, a line feed after
      "<a><b xmlns:p='u'/><p:c/></a>",  // out of scope after its element
      "<a xmlns:p=''><b/></a>",         // undeclaring a prefix
      "<a xmlns:xmlns='u'/>",           // declaring xmlns
      "<xmlns:a/>",                     // an element prefixed xmlns
      "<a xmlns:xml='u'/>",             // xml bound elsewhere
      "<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>",  // xml's URI bound elsewhere
      "<a xmlns:p='http://www.w3.org/2000/xmlns/'/>",         // xmlns's URI bound
      "<a xmlns='http://www.w3.org/2000/xmlns/'/>",
      "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>",  // one attribute twice, once resolved
      "<a xmlns:p='u' p:x='1' x='2'/>",                // not twice: one has no namespace
      "<a:b:c xmlns:a='u'/>",                          // two colons
      "<a xmlns:a='u' a:b:c='1'/>",
      "<:a/>",              // an empty prefix
      "<a: xmlns:a='u'/>",  // an empty local name
      "<a xmlns:a='u' a:='1'/>",
      "<a xmlns:='u'/>",
      "<a xmlns=''/>",                   // fine: no default namespace
      "<a xmlns:p='u'><p:b></p:c></a>",  // a mismatched end tag
      "<a xmlns:p='u'><p:b></q:b></a>",
      "<a",  // no XML at all
  };
  for (const char* document : documents) expect_twins_agree(document);
}

TEST_F(XmlPartTwins, LargePartsInflatedAheadOfTheParsingReadTheSame) {
  // A sheet of some megabytes, which xml_part_read inflates on a thread of
  // its own and the twin in turn: read whole, past its limit (stopped
  // where its bytes run over), stopped by a handler deep inside, and
  // broken off where its XML goes wrong.
  std::string rows;
  for (int row = 1; row <= 40000; ++row) {
    const std::string number = std::to_string(row);
    rows += "<row r=\"" + number + "\"><c r=\"A" + number + "\" s=\"2\"><v>" + number +
            "</v></c><c r=\"B" + number + "\" t=\"inlineStr\"><is><t>书名" + number +
            "</t></is></c></row>";
  }
  const std::string head =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<sheetData>";
  const std::string tail = "</sheetData></worksheet>";
  ASSERT_GT(rows.size(), std::size_t{3} << 20);
  expect_twins_agree(head + rows + tail, uint64_t{64} << 20);
  expect_twins_agree(head + rows + tail, uint64_t{2} << 20);
  const std::size_t middle = rows.find("<row r=\"30000\">");
  expect_twins_agree(head + rows.substr(0, middle) + "<stop/>" + rows.substr(middle) + tail,
                     uint64_t{64} << 20);
  expect_twins_agree(head + rows.substr(0, middle) + "<a></b>" + rows.substr(middle) + tail,
                     uint64_t{64} << 20);
}

TEST_F(XmlPartTwins, NoMoreNamespacesInForceThanTheLimit) {
  // Declarations are looked up by a hash of their prefixes; a part may
  // have a thousand in force at once (xml: among them), and one more stops
  // the reading.
  for (std::size_t count : {kXmlNamespacesLimit - 1, kXmlNamespacesLimit}) {
    SCOPED_TRACE(count);
    std::string xml = "<a";
    for (std::size_t i = 0; i < count; ++i) xml += " xmlns:p" + std::to_string(i) + "='u'";
    xml += "><p7:b/></a>";
    const std::string path = folder + "/many.zip";
    int error = 0;
    zip_t* made = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(made, nullptr);
    ASSERT_GE(zip_file_add(made, "part.xml", zip_source_buffer(made, xml.data(), xml.size(), 0), 0),
              0);
    ASSERT_EQ(zip_close(made), 0);
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    Log log;
    std::string why;
    int whole = xml_part_read(zip, 0, 1 << 20, {on_start, on_end, on_text}, &log, &why);
    zip_discard(zip);
    if (count < kXmlNamespacesLimit) {
      EXPECT_EQ(whole, 1) << why;
      EXPECT_NE(log.events.find("S[u]b"), std::string::npos) << log.events;
    } else {
      EXPECT_EQ(whole, 0);
      EXPECT_EQ(why, "part.xml: more than 1000 XML namespaces declared at once");
    }
  }
}
