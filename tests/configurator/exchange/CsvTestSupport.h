#pragma once
// A CSV file of columns a test names, files written and read as bytes, and a decimal-comma locale.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "configurator/exchange/CsvFile.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "platform/automation/oleauto.h"
#include "platform/kernel/text.h"

namespace quarnel::test {

class CTestCsvFile : public CCsvFile {
 public:
  CTestCsvFile(std::vector<std::string> names, std::vector<VARTYPE> types, char delimiter = ',',
               BOOL lineBreaks = FALSE)
      : names_(std::move(names)), types_(std::move(types)), delimiter_(delimiter), lineBreaks_(lineBreaks) {
    AddExchangeStrings();
  }
  int GetColumnCount() override { return static_cast<int>(names_.size()); }
  const std::vector<std::string>& GetColumnNames() override { return names_; }
  const std::vector<VARTYPE>& GetColumnTypes() override { return types_; }
  const std::vector<BOOL>* GetRequiredColumns() override { return required_.empty() ? nullptr : &required_; }
  BOOL AllowUnknownColumns() override { return allowUnknown_; }
  char GetDelimiter() override { return delimiter_; }
  BOOL GetExcelLineBreaks() override { return lineBreaks_; }

  std::vector<BOOL> required_;
  BOOL allowUnknown_ = FALSE;

 private:
  std::vector<std::string> names_;
  std::vector<VARTYPE> types_;
  char delimiter_;
  BOOL lineBreaks_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline CComVariant Text(const std::string& utf8) {
  const std::wstring wide = platform::text::ToWide(utf8);
  return CComVariant(wide.c_str());
}

inline std::string Utf8(const VARIANT& value) {
  if (value.vt != VT_BSTR) return "<vt " + std::to_string(value.vt) + ">";
  return platform::text::ToUtf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
}

// The exchange's file dialog answers with a path (or cancels: an empty answer) and records what it
// was asked and the path it proposed; the options are the test's.
class CFakeExchangeUI : public IExchangeUI {
 public:
  CFakeExchangeUI() { SetExchangeUI(this); }
  ~CFakeExchangeUI() { SetExchangeUI(nullptr); }
  BOOL ChooseFile(const SExchangeFileRequest& request, std::string& path) override {
    requests.push_back(request);
    proposed = path;
    if (answer.empty()) return FALSE;
    path = answer;
    return TRUE;
  }
  SCsvOptions GetCsvOptions() override { return options; }

  std::string answer;
  std::string proposed;
  SCsvOptions options;
  std::vector<SExchangeFileRequest> requests;
};

// A temporary folder, removed with everything in it.
class CsvFolder {
 public:
  CsvFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-csv-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~CsvFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The C library's numbers in German (decimal comma) while it lives: the installed locale, else one
// compiled into a folder of its own. Empty when neither can be had.
class GermanNumbers {
 public:
  GermanNumbers() {
    const char* saved = std::setlocale(LC_ALL, nullptr);
    saved_ = saved != nullptr ? saved : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) return;
    const std::string target = folder_.File("de_DE.UTF-8");
    const std::string command = "localedef -i de_DE -f UTF-8 " + target + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(target)) return;
    setenv("LOCPATH", folder_.File("").c_str(), 1);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
  }
  ~GermanNumbers() {
    std::setlocale(LC_ALL, saved_.c_str());
    unsetenv("LOCPATH");
  }
  bool Active() const { return std::localeconv()->decimal_point[0] == ','; }

 private:
  CsvFolder folder_;
  std::string saved_;
};

}  // namespace quarnel::test
