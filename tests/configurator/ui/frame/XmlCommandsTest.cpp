// The XML commands of the File menu as a user reaches them: a plant exported, its schema written,
// the file checked, and imported into a new database, each through the program's file dialogs
// and saying what it did.

#include <QCheckBox>
#include <QFileDialog>

#include "tests/configurator/ui/frame/FrameUser.h"

namespace quarnel::test {
namespace {

using XmlCommandsTest = FrameUserTest;

TEST_F(XmlCommandsTest, PlantExportedCheckedAndImportedIntoANewDatabase) {
  const std::wstring data = folder_.Path("plant.xml");
  bool optionsOffered = false;
  std::string imported;
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  RunWith({}, [&] {
    StartWorking();
    MakePlant();
    chooser_.requests.clear();

    chooser_.next = data;
    Choose({"File", "XML Export..."});
    // Typed without an extension: ".xml" is added.
    chooser_.next = folder_.Path("schema");
    Choose({"File", "XML Export Schema..."});
    chooser_.next = data;
    Choose({"File", "XML Validate..."});

    chooser_.next = folder_.Path("copy.mdb");
    Choose({"File", "New"});
    ASSERT_EQ(Names("DataItems"), "");
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      optionsOffered =
          dialog->findChild<QCheckBox*>("1184") != nullptr && dialog->findChild<QCheckBox*>("1173") != nullptr;
      dialog->selectFile(QString::fromStdWString(data));
      static_cast<QDialog*>(dialog)->accept();
    });
    Choose({"File", "XML Import..."});
    for (const char* table : {"Ports", "Devices", "Folders", "DataItems"}) imported += Names(table);
  });
  ASSERT_GE(chooser_.requests.size(), 3u);
  EXPECT_EQ(chooser_.requests[0].title, L"Export XML File");
  EXPECT_TRUE(chooser_.requests[0].save);
  EXPECT_EQ(chooser_.requests[0].filter, L"XML Files (*.xml);;All Files (*.*)");
  EXPECT_EQ(chooser_.requests[0].path, L"plant.xml");
  EXPECT_EQ(chooser_.requests[1].title, L"Export XML Schema");
  EXPECT_EQ(chooser_.requests[1].path, L"plantSchema.xml");
  EXPECT_EQ(chooser_.requests[2].title, L"Validate XML File");
  EXPECT_FALSE(chooser_.requests[2].save);
  EXPECT_TRUE(chooser_.requests[2].path.empty());
  const std::string written = ReadFileBytes(data);
  EXPECT_EQ(written.rfind("<?xml version=\"1.0\"?>\n<Configuration><info ", 0), 0u) << written.substr(0, 200);
  EXPECT_NE(ReadFileBytes(folder_.Path("schema.xml")).find("<Schema name=\"ConfigurationSchema\""),
            std::string::npos);
  EXPECT_TRUE(optionsOffered);
  EXPECT_EQ(imported, "Line;Plc;Tanks;Level;");
  const std::vector<std::wstring> said = {L"Configuration data has been exported.", L"XML schema has been exported.",
                                          L"The specified XML file passed validation.", L"XML file has been imported."};
  size_t at = 0;
  for (const auto& box : boxes_.Boxes())
    if (at < said.size() && box.text == said[at]) ++at;
  EXPECT_EQ(at, said.size()) << "boxes in order";
}

}  // namespace
}  // namespace quarnel::test
