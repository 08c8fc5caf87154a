// The rows the database keeps: the built-in conversion, and a conversion or device-parameter set
// that a row still refers to, stay when the user deletes them, and the database's refusal is
// shown; the others go.

#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

class ReferencedRowsTest : public FrameUserTest {
 protected:
  DialogRecorder dialogs_;
};

TEST_F(ReferencedRowsTest, ARowThatIsReferredToOrBuiltInStaysWhenDeleted) {
  const std::wstring plant = folder_.Database("plant.mdb");
  const std::string file = platform::text::ToUtf8(plant);
  // A device with the parameter set "Ideal" and a data item of it converted by "Default Linear".
  RunDirect(file,
            "INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Line', 1);"
            "INSERT INTO Devices (ID, ParentID, Name, Sequence, Parameters) VALUES (1, 1, 'Plc', 1, 2);"
            "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence, Conversion) VALUES (1, 1, 'Level', 1, 103);");
  struct SCase {
    QString group;
    QString name;
    const char* table;
    bool stays;
  };
  const std::vector<SCase> cases = {
      {"Conversions", "None (to/from float)", "Conversions", true},  // built in, used by nothing
      {"Conversions", "Default Linear", "Conversions", true},
      {"Conversions", "Default Square Root", "Conversions", false},
      {"Device Parameters", "Ideal", "DeviceParameters", true},
      {"Device Parameters", "SwapBits", "DeviceParameters", false},
  };
  const int code = RunWith({}, [&] {
    StartWorking();
    chooser_.next = plant;
    Choose({"File", "Open..."});
    ASSERT_TRUE(Document()->IsConnected());
    for (const SCase& c : cases) {
      SCOPED_TRACE(c.name.toStdString());
      const std::string name = c.name.toStdString();
      const size_t dialogs = dialogs_.Dialogs().size();
      Click({c.group, c.name});
      boxes_.Answer(IDYES);
      Choose({"Edit", "Delete"});
      const std::string rows = Names(c.table);
      EXPECT_EQ(rows.find(name + ";") != std::string::npos, c.stays) << rows;
      EXPECT_EQ(Find({c.group, c.name}).isValid(), c.stays);
      ASSERT_EQ(dialogs_.Dialogs().size(), dialogs + (c.stays ? 1 : 0));
      if (!c.stays) continue;
      std::wstring shown;
      for (const auto& [id, text] : dialogs_.Dialogs().back().texts) shown += text + L"\n";
      const std::wstring refused =
          L"Can't delete Item '\\\\" + c.group.toStdWString() + L"\\" + c.name.toStdWString() + L"'.";
      EXPECT_NE(shown.find(refused), std::wstring::npos) << platform::text::ToUtf8(shown);
      EXPECT_NE(shown.find(L"FOREIGN KEY"), std::wstring::npos) << platform::text::ToUtf8(shown);
    }
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
