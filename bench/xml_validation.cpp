// The XML files' validation on 100,000 data items under 1,000 folders (some 3 million
// attributes): the schema built from the table definitions, the file checked against it in one
// streaming pass. Beside it, the reader alone on the same file, and the process's peak memory
// while validating (VmHWM, reset before the run).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "configurator/database/ColumnDefaults.h"
#include "configurator/database/TablesDef.h"
#include "configurator/database/ValueConversion.h"
#include "configurator/exchange/XdrValidator.h"
#include "configurator/exchange/XmlSchemaBuilder.h"
#include "platform/xml/XmlWriter.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kItemsPerFolder = 100;

// A value of the attribute type's data type.
const char* SampleValue(EXdrDataType type) {
  switch (type) {
    case EXdrDataType::kBoolean: return "1";
    case EXdrDataType::kR4:
    case EXdrDataType::kR8:
    case EXdrDataType::kNumber: return "0.333333333333333";
    case EXdrDataType::kDateTimeTz: return "2024-02-29T13:05:09";
    case EXdrDataType::kString: return "Pump pressure <bar> & flow";
    default: return "12";
  }
}

class CBenchFiles {
 public:
  CBenchFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("QUARNEL_REGISTRY_DIR", folder_.c_str(), 1);
    CXmlSchemaBuilder builder(tables_, [](const std::string& text) { return EvaluateDefaultValue(text, nullptr); });
    std::string reason;
    SYSTEMTIME now{2024, 2, 4, 29, 13, 5, 9, 0};
    if (FAILED(builder.BuildXmlSchema(schema, nullptr, now, reason))) abort();
    data = folder_ + "/Plant.xml";
    Write();
  }
  ~CBenchFiles() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  CXdrSchema schema;
  std::string data;
  long attributes = 0;

 private:
  void Element(CXmlWriter& writer, const std::string& name, const std::string& text) {
    writer.StartElement(name);
    if (const CXdrSchema::SCompiledType* type = schema.FindElementType(name)) {
      for (const auto& declaration : type->declaration->attributes) {
        const SXdrAttributeType& attribute = *type->attributes.at(declaration);
        std::string value = SampleValue(attribute.Type());
        if (attribute.Type() == EXdrDataType::kIdref) value = "Conversions_1";
        if (attribute.Type() == EXdrDataType::kId) value = name + "_" + std::to_string(++ids_);
        writer.Attribute(attribute.name, value);
        ++attributes;
      }
    }
    writer.Text(text);
  }

  void Write() {
    CXmlWriter writer;
    writer.Open(data);
    writer.StartElement("Configuration");
    writer.StartElement("AddressSpaceRoot");
    writer.Text("Address Space");
    Element(writer, "Ports", "COM1");
    Element(writer, "Devices", "Boiler");
    for (int folder = 0; folder < kFolders; ++folder) {
      Element(writer, "Folders", "Folder " + std::to_string(folder));
      for (int item = 0; item < kItemsPerFolder; ++item) {
        Element(writer, "DataItems", "Item " + std::to_string(item));
        writer.EndElement();
      }
      writer.EndElement();
    }
    writer.EndElement();
    writer.EndElement();
    writer.EndElement();
    writer.StartElement("ConversionsRoot");
    writer.Text("Conversions");
    Element(writer, "Conversions", "Scale");
    if (FAILED(writer.Commit())) abort();
  }

  CTablesDef tables_;
  std::string folder_;
  int ids_ = 0;
};

CBenchFiles& Files() {
  static CBenchFiles files;
  return files;
}

long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void BM_ValidateXmlFile(benchmark::State& state) {
  CBenchFiles& files = Files();
  CXdrValidator validator(files.schema, "Configuration");
  long peak = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    if (validator.Validate(files.data) != kXmlFileValid) state.SkipWithError(validator.Reason().c_str());
    peak = std::max(peak, PeakKilobytes());
  }
  state.counters["attributes"] = static_cast<double>(files.attributes);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(files.data)) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024;
}
BENCHMARK(BM_ValidateXmlFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The streaming reader alone: what the validator adds to it.
void BM_ReadXmlFile(benchmark::State& state) {
  struct : IXmlContentHandler {
    bool StartElement(std::string_view, std::string_view, const std::vector<SXmlAttribute>&, int) override {
      return true;
    }
    bool EndElement(std::string_view, int) override { return true; }
    bool Text(std::string_view, int) override { return true; }
  } nothing;
  CXmlReader reader;
  for (auto _ : state) {
    if (reader.Read(Files().data, nothing) != CXmlReader::kRead) state.SkipWithError(reader.Error().c_str());
  }
}
BENCHMARK(BM_ReadXmlFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
