// A configuration exported as the nine per-kind files and imported into a new database comes back
// whole, under every delimiter and a decimal-comma locale; importing it again changes nothing.

#include <gtest/gtest.h>

#include <QLocale>

#include "tests/configurator/exchange/CsvImportFixture.h"

namespace quarnel::test {
namespace {

// The kinds in an order that has every referenced object before its referrers.
constexpr int kKinds[] = {40503, 207, 40504, 40501, 40500, 200, 201, 40502, 203};

class RoundTripTest : public CsvConfigurationFixture {
 protected:
  // The nine files of the open database exported into the folder, or imported from it, in the form.
  void RunAll(bool import, const std::string& folder, const SForm& form) {
    UseForm(form);
    for (int kind : kKinds) {
      ui_.answer = folder + "/" + std::to_string(kind) + ".csv";
      IConfigurationExchange* exchange = GetConfigurationExchange();
      ASSERT_TRUE(import ? exchange->ImportTable(document_, kind) : exchange->ExportTable(document_, kind));
    }
  }
};

TEST_F(RoundTripTest, NineFilesIntoANewDatabaseUnderEveryDelimiter) {
  GermanNumbers german;
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Build();
  const std::map<std::string, std::string> original = Snapshot();
  ASSERT_GT(original.size(), 20u);
  // Folders in folders and what they hold are written too: left out of the files, they would not
  // come back.
  ASSERT_EQ(original.count(R"(Folders:\\Address Space\Line\Plc\F1\G\H_2)"), 1u);
  ASSERT_EQ(original.count(R"(DataItems:\\Address Space\Line\Plc\F1\G\H_2\i3)"), 1u);
  const std::vector<SForm> forms = Forms();
  std::vector<std::string> folders;
  for (const SForm& form : forms) {
    folders.push_back(folder_.File("d" + std::to_string(folders.size())));
    std::filesystem::create_directory(folders.back());
    RunAll(false, folders.back(), form);
  }
  const std::map<std::string, std::string> crlf = WithCrLf(original);
  for (size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE("form " + std::to_string(i));
    OpenNewDatabase("new" + std::to_string(i) + ".mdb");
    const std::map<std::string, std::string>& expected = forms[i].lineBreaks ? crlf : original;
    RunAll(true, folders[i], forms[i]);
    EXPECT_EQ(Snapshot(), expected) << services_.Shown();
    if (i == 0) {  // again: nothing added, nothing changed
      RunAll(true, folders[i], forms[i]);
      EXPECT_EQ(Snapshot(), expected);
    }
  }
  QLocale::setDefault(saved);
}

}  // namespace
}  // namespace quarnel::test
