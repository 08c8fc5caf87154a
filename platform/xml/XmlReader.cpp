/*
 * Drives libxml2's SAX interface over a file descriptor and turns its callbacks into calls of the
 * content handler. Read points a parser context at an SReadState on its stack and runs the parse;
 * each parse callback gets that state back through its void pointer. A refusal by the handler goes
 * through Stop, a parser error or document type through Fail, which also keeps a reason. Read
 * picks its answer from those marks once the parse has returned.
 */
#include "platform/xml/XmlReader.h"

#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// Never XML_PARSE_NOENT, DTDLOAD, DTDATTR, DTDVALID, XINCLUDE or HUGE.
constexpr int kParseOptions = XML_PARSE_NONET;

// The state of one read, shared by the callbacks. Both Stop and Fail set stopped, so a non-empty
// error is what tells a failure from a handler's stop.
struct SReadState {
  xmlParserCtxtPtr context = nullptr;
  IXmlContentHandler* handler = nullptr;
  bool stopped = false;
  std::string error;
  int errorLine = 0;
  // Refilled by each start tag to reuse its memory, so a handler must copy whatever it keeps past
  // StartElement.
  std::vector<SXmlAttribute> attributes;
};

SReadState& State(void* context) { return *static_cast<SReadState*>(context); }

int Line(const SReadState& state) { return xmlSAX2GetLineNumber(state.context); }

void Stop(SReadState& state) {
  state.stopped = true;
  xmlStopParser(state.context);
}

void Fail(SReadState& state, std::string reason, int line) {
  if (state.error.empty()) {
    state.error = std::move(reason);
    state.errorLine = line;
  }
  Stop(state);
}

std::string Text(const xmlChar* text) { return text != nullptr ? reinterpret_cast<const char*>(text) : ""; }

std::string QualifiedName(const xmlChar* prefix, const xmlChar* local) {
  return prefix != nullptr ? Text(prefix) + ":" + Text(local) : Text(local);
}

// Without entity substitution the parser hands an attribute's "&" on as "&#38;" for a tree builder
// to resolve; every "&" of the value comes that way, so this is the value's only reference left.
std::string ResolveAmpersands(const char* begin, const char* end) {
  std::string value(begin, end);
  static constexpr std::string_view kAmpersand = "&#38;";
  // The search resumes one past the new "&", so a result is not resolved twice: "&amp;#38;" in the
  // file arrives as "&#38;#38;", becomes "&#38;" and stays so.
  for (size_t at = value.find(kAmpersand); at != std::string::npos; at = value.find(kAmpersand, at + 1))
    value.replace(at, kAmpersand.size(), "&");
  return value;
}

void OnStartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**,
                    int attributeCount, int, const xmlChar** attributes) {
  SReadState& state = State(context);
  state.attributes.resize(attributeCount);
  for (int i = 0; i < attributeCount; ++i) {
    // Five pointers per attribute: local name, prefix, URI, value begin and value end; attribute 2
    // starts at index 10. The value has no terminating null, hence the end pointer.
    const xmlChar** attribute = attributes + 5 * i;
    state.attributes[i].name = QualifiedName(attribute[1], attribute[0]);
    state.attributes[i].uri = Text(attribute[2]);
    state.attributes[i].value = ResolveAmpersands(reinterpret_cast<const char*>(attribute[3]),
                                                  reinterpret_cast<const char*>(attribute[4]));
  }
  if (!state.handler->StartElement(QualifiedName(prefix, local), Text(uri), state.attributes, Line(state))) Stop(state);
}

void OnEndElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
  SReadState& state = State(context);
  if (!state.handler->EndElement(QualifiedName(prefix, local), Line(state))) Stop(state);
}

void OnText(void* context, const xmlChar* text, int length) {
  SReadState& state = State(context);
  const std::string_view piece(reinterpret_cast<const char*>(text), length);
  // The parser stands at the piece's end; its line is where it began.
  const int line = Line(state) - static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
  if (!state.handler->Text(piece, line)) Stop(state);
}

// Called once the declaration's name and external identifier are read, before its internal subset.
void OnDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  SReadState& state = State(context);
  Fail(state, "A document type declaration is not allowed.", Line(state));
}

// Warnings pass; anything from XML_ERR_ERROR up ends the read, including namespace errors, after
// which the parser itself would carry on.
void OnError(void* context, xmlErrorPtr error) {
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  std::string reason = error->message != nullptr ? error->message : "The file is not well-formed.";
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  Fail(State(context), std::move(reason), error->line);
}

// Answers the byte count, 0 at the end of the file or -1 on failure; a read that a signal
// interrupts is repeated rather than taken for an error.
int ReadFile(void* context, char* buffer, int length) {
  const int file = static_cast<int>(reinterpret_cast<intptr_t>(context));
  for (;;) {
    const ssize_t done = read(file, buffer, static_cast<size_t>(length));
    if (done >= 0 || errno != EINTR) return static_cast<int>(done);
  }
}

int CloseFile(void* context) { return close(static_cast<int>(reinterpret_cast<intptr_t>(context))); }

xmlSAXHandler MakeHandler() {
  // Fields left null get no callback, so comments and processing instructions are dropped.
  // XML_SAX2_MAGIC is needed for the parser to use the namespace-aware element callbacks and
  // serror.
  xmlSAXHandler sax;
  memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = OnStartElement;
  sax.endElementNs = OnEndElement;
  sax.characters = OnText;
  sax.ignorableWhitespace = OnText;
  sax.cdataBlock = OnText;
  sax.internalSubset = OnDocumentType;
  sax.serror = OnError;
  return sax;
}

}  // namespace

CXmlReader::EResult CXmlReader::Read(const std::string& path, IXmlContentHandler& handler) {
  static std::once_flag initialised;
  std::call_once(initialised, xmlInitParser);
  error_.clear();
  errorLine_ = 0;

  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    error_ = strerror(errno);
    return kNotWellFormed;
  }
  SReadState state;
  state.handler = &handler;
  xmlSAXHandler sax = MakeHandler();
  // The context owns the file from here on, also when it cannot be made.
  state.context = xmlCreateIOParserCtxt(&sax, &state, ReadFile, CloseFile, reinterpret_cast<void*>(intptr_t{file}),
                                        XML_CHAR_ENCODING_NONE);
  if (state.context == nullptr) {
    error_ = "Out of memory.";
    return kNotWellFormed;
  }
  xmlCtxtUseOptions(state.context, kParseOptions);
  xmlParseDocument(state.context);
  const bool wellFormed = state.context->wellFormed != 0 && state.context->nsWellFormed != 0;
  xmlFreeParserCtxt(state.context);

  // After a handler's stop the document is cut short, so the well-formed flags count only when
  // nothing stopped the parse.
  if (!state.error.empty() || (!state.stopped && !wellFormed)) {
    error_ = state.error.empty() ? "The file is not well-formed." : state.error;
    errorLine_ = state.errorLine;
    return kNotWellFormed;
  }
  return state.stopped ? kStopped : kRead;
}
