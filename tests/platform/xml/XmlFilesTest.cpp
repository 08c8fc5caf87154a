// XML files written as text and read back as a stream: the exact bytes written, the values the
// reader hands on, where it stands, and the target file left alone by a write that fails or is
// abandoned.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/xml/XmlReader.h"
#include "platform/xml/XmlText.h"
#include "platform/xml/XmlWriter.h"
#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The events of one read, one line each: "<name line a=v ...", ">name line", "'text'".
class CRecorder : public IXmlContentHandler {
 public:
  bool StartElement(std::string_view name, std::string_view uri, const std::vector<SXmlAttribute>& attributes,
                    int line) override {
    events += "<" + std::string(name) + (uri.empty() ? "" : "{" + std::string(uri) + "}") + " " +
              std::to_string(line);
    for (const SXmlAttribute& attribute : attributes) {
      events += " " + attribute.name + (attribute.uri.empty() ? "" : "{" + attribute.uri + "}") + "=[" +
                attribute.value + "]";
    }
    events += "\n";
    return ++elements != stopAfter;
  }
  bool EndElement(std::string_view name, int line) override {
    events += ">" + std::string(name) + " " + std::to_string(line) + "\n";
    return true;
  }
  bool Text(std::string_view text, int) override {
    if (!events.empty() && events.back() == '\'') {
      events.pop_back();
      events += std::string(text) + "'";
    } else {
      events += "'" + std::string(text) + "'";
    }
    return true;
  }

  std::string events;
  int elements = 0;
  int stopAfter = -1;
};

class XmlFilesTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.File(name); }
  TempFolder folder_;
};

TEST_F(XmlFilesTest, TheWriterEscapesMarkupAndKeepsBlanksOfAttributesAsReferences) {
  const std::string path = Path("out.xml");
  CXmlWriter writer;
  ASSERT_EQ(writer.Open(path), S_OK);
  ASSERT_EQ(writer.Comment("product=\"Q\""), S_OK);
  ASSERT_EQ(writer.StartElement("Configuration"), S_OK);
  ASSERT_EQ(writer.StartElement("Ports"), S_OK);
  ASSERT_EQ(writer.Attribute("Ports_Name", "a\tb\r\nc <&> \"q\" 'x' é"), S_OK);
  ASSERT_EQ(writer.Attribute("Ports_Empty", ""), S_OK);
  ASSERT_EQ(writer.Text(" <COM1> & \"x\"\r\n é"), S_OK);
  ASSERT_EQ(writer.EndElement(), S_OK);
  ASSERT_EQ(writer.Commit(), S_OK);

  EXPECT_EQ(FileText(path),
            "<?xml version=\"1.0\"?>\n<!--product=\"Q\"--><Configuration><Ports Ports_Name=\"a&#9;b&#13;&#10;c "
            "&lt;&amp;&gt; &quot;q&quot; 'x' é\" Ports_Empty=\"\"> &lt;COM1&gt; &amp; &quot;x&quot;&#13;\n é"
            "</Ports></Configuration>\n");
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  // What the reader gets back is what was written: blanks of attributes included.
  CRecorder recorder;
  CXmlReader reader;
  ASSERT_EQ(reader.Read(path, recorder), CXmlReader::kRead) << reader.Error();
  EXPECT_EQ(recorder.events,
            "<Configuration 2\n<Ports 2 Ports_Name=[a\tb\r\nc <&> \"q\" 'x' é] Ports_Empty=[]\n"
            "' <COM1> & \"x\"\r\n é'>Ports 3\n>Configuration 3\n");
}

TEST_F(XmlFilesTest, ACommitEndsWhatIsOpenAndAnAbandonedOrFailedWriteLeavesTheOlderFile) {
  const std::string path = Path("data.xml");
  WriteText(path, "older");
  {
    CXmlWriter abandoned;
    ASSERT_EQ(abandoned.Open(path), S_OK);
    ASSERT_EQ(abandoned.StartElement("Configuration"), S_OK);
  }
  EXPECT_EQ(FileText(path), "older");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("")), {}), 1) << "the temporary file was left";

  CXmlWriter cut;
  ASSERT_EQ(cut.Open(path), S_OK);
  ASSERT_EQ(cut.StartElement("Configuration"), S_OK);
  ASSERT_EQ(cut.StartElement("info"), S_OK);
  ASSERT_EQ(cut.EndElement(), S_OK);
  ASSERT_EQ(cut.StartElement("Ports"), S_OK);
  ASSERT_EQ(cut.Text("COM1"), S_OK);
  ASSERT_EQ(cut.Commit(), S_OK);
  EXPECT_EQ(FileText(path), "<?xml version=\"1.0\"?>\n<Configuration><info/><Ports>COM1</Ports></Configuration>\n");

  CXmlWriter nowhere;
  EXPECT_EQ(nowhere.Open(Path("missing/data.xml")), E_FAIL);
  EXPECT_FALSE(nowhere.Error().empty());
  EXPECT_EQ(nowhere.StartElement("Configuration"), E_FAIL);
  EXPECT_EQ(nowhere.Commit(), E_FAIL);

  // The target is a folder: the rename fails and nothing is left behind.
  std::filesystem::create_directory(Path("folder.xml"));
  CXmlWriter onFolder;
  ASSERT_EQ(onFolder.Open(Path("folder.xml")), S_OK);
  ASSERT_EQ(onFolder.StartElement("Configuration"), S_OK);
  EXPECT_EQ(onFolder.Commit(), E_FAIL);
  EXPECT_FALSE(onFolder.Error().empty());
  EXPECT_TRUE(std::filesystem::is_directory(Path("folder.xml")));
  EXPECT_EQ(FileText(path), "<?xml version=\"1.0\"?>\n<Configuration><info/><Ports>COM1</Ports></Configuration>\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("")), {}), 2);
}

TEST_F(XmlFilesTest, TheReaderGivesNamespacesLinesAndResolvedReferences) {
  const std::string path = Path("in.xml");
  WriteText(path,
            "<?xml version=\"1.0\"?>\n"
            "<!-- a comment --><?pi data?>\n"
            "<Schema xmlns=\"urn:a\" xmlns:dt=\"urn:b\">\n"
            "  <AttributeType name=\"x&amp;y&#38;z\" dt:type=\"&lt;&#x41;&#9;\"/>\n"
            "  <![CDATA[<raw>&amp;]]>\n"
            "</Schema>");
  CRecorder recorder;
  CXmlReader reader;
  ASSERT_EQ(reader.Read(path, recorder), CXmlReader::kRead) << reader.Error();
  EXPECT_EQ(recorder.events,
            "<Schema{urn:a} 3\n'\n  '"
            "<AttributeType{urn:a} 4 name=[x&y&z] dt:type{urn:b}=[<A\t]\n>AttributeType 4\n"
            "'\n  <raw>&amp;\n'>Schema 6\n");

  // A handler that says stop ends the read at once.
  CRecorder stopper;
  stopper.stopAfter = 1;
  EXPECT_EQ(reader.Read(path, stopper), CXmlReader::kStopped);
  EXPECT_EQ(stopper.events, "<Schema{urn:a} 3\n");
}

// Outside input that must never make the reader open, fetch or expand anything: each is refused
// with a reason and line, before any element behind a document type declaration is seen.
TEST_F(XmlFilesTest, HostileFilesAreRefusedWithoutOpeningAnythingElse) {
  const std::string secret = Path("secret.txt");
  WriteText(secret, "<a/>");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
    laughs += "\">";
  }
  laughs += "]><lolz>&lol9;</lolz>";
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "<a>";
  for (int i = 0; i < 100000; ++i) nested += "</a>";

  struct SCase {
    const char* what;
    std::string text;
    int line;
  };
  const SCase cases[] = {
      {"truncated", "<Configuration>\n<Ports>COM1</Po", 2},
      {"invalid UTF-8", "<Configuration a=\"\xff\xfe\"/>", 1},
      {"bare DOCTYPE", "<?xml version=\"1.0\"?>\n<!DOCTYPE Configuration>\n<Configuration/>", 2},
      {"entity of a file", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + "\">]><r>&e;</r>", 1},
      {"entity of a listener", "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r>&e;</r>", 1},
      {"external DTD", "<!DOCTYPE r SYSTEM \"" + url + "\"><r/>", 1},
      {"billion laughs", laughs, 2},
      {"undeclared entity", "<r>\n&e;</r>", 2},
      {"nested 100,000 deep", nested, 1},
      {"empty", "", 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("hostile.xml");
    WriteText(path, c.text);
    CRecorder recorder;
    CXmlReader reader;
    EXPECT_EQ(reader.Read(path, recorder), CXmlReader::kNotWellFormed);
    EXPECT_FALSE(reader.Error().empty());
    EXPECT_EQ(reader.ErrorLine(), c.line) << reader.Error();
    // The parser's depth limit ends the nesting early, which bounds the memory it takes.
    EXPECT_LE(recorder.elements, 300);
    if (c.text.find("DOCTYPE") != std::string::npos) {
      EXPECT_EQ(recorder.events, "");
    }
  }
  char event[4096];
  EXPECT_EQ(read(watch, event, sizeof event), -1) << "the entity's file was opened";
  EXPECT_EQ(accept(listener, nullptr, nullptr), -1) << "the listener was connected";
  close(watch);
  close(listener);

  CXmlReader reader;
  CRecorder recorder;
  EXPECT_EQ(reader.Read(Path("missing.xml"), recorder), CXmlReader::kNotWellFormed);
  EXPECT_FALSE(reader.Error().empty());
}

TEST_F(XmlFilesTest, TextsAndNamesXmlCanCarry) {
  struct SCase {
    std::string text;
    bool isText;
    bool isName;
  };
  const SCase cases[] = {
      {"", true, false},
      {"Conversions_3", true, true},
      {"a\tb\r\nc", true, false},
      {"_x.y-z:1", true, true},
      {"3x", true, false},
      {"-x", true, false},
      {"Grün", true, true},
      {"a b", true, false},
      {std::string("a\x01", 2), false, false},
      {std::string("a\0b", 3), false, false},
      {"\x7f", true, false},
      {"\xc3", false, false},            // cut short
      {"\xc0\xaf", false, false},        // overlong
      {"\xed\xa0\x80", false, false},    // a surrogate
      {"\xef\xbf\xbe", false, false},    // U+FFFE
      {"\xf4\x90\x80\x80", false, false},  // beyond U+10FFFF
      {"\xf0\x9f\x98\x80", true, false},   // U+1F600, a character but no name character
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsXmlText(c.text), c.isText);
    EXPECT_EQ(IsXmlName(c.text), c.isName);
  }
}

}  // namespace
}  // namespace quarnel::test
