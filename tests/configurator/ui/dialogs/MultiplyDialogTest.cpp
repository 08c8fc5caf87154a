// The Multiply Item dialogs the user services run for the document, on the real widgets: what they
// show and preset, the refusals of their fields, what OK hands back and what is remembered (also
// after an OK that was refused), and the data items' address child below the fields.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest/QTest>

#include "configurator/document/DataItemMultiplyDlg.h"
#include "configurator/ui/app/ConfiguratorUIServices.h"
#include "configurator/ui/dialogs/DataItemMultiplyDialog.h"
#include "configurator/ui/app/MultiplyDlgOpt.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/QuarnelConfiguratorOptions.h"
#include "tests/configurator/ui/dialogs/DialogTestSupport.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/ui/MessageBoxRecorder.h"

namespace quarnel::test {
namespace {

class MultiplyDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMultiplyDlgOpt().Load();
    GetQuarnelConfiguratorOptions().Load();
    item_.m_baseText = "Pump";
    item_.m_itemText = "\\\\Address Space\\Line\\Plc\\Pump";
    item_.m_hideSubtree = TRUE;
    item_.m_firstAddress = 100;
  }
  // Replaces a field's text by typing.
  static void Type(QWidget* dialog, int id, const QString& text) {
    auto* field = dialog->findChild<QWidget*>(QString::number(id));
    ASSERT_NE(field, nullptr) << id;
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) spin->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
  }
  static QString Text(QWidget* dialog, int id) {
    auto* field = dialog->findChild<QWidget*>(QString::number(id));
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) return spin->text();
    return {};
  }
  // The selected part of a field's text (a number edit's is in its own line edit).
  static QString Selected(QWidget* dialog, int id) {
    auto* field = dialog->findChild<QWidget*>(QString::number(id));
    auto* line = qobject_cast<QLineEdit*>(field);
    if (line == nullptr && field != nullptr) line = field->findChild<QLineEdit*>();
    return line != nullptr ? line->selectedText() : QString();
  }
  static void Click(QWidget* dialog, int id) { QTest::mouseClick(Control<QPushButton>(dialog, id), Qt::LeftButton); }

  TempRegistry registry_;
  MessageBoxRecorder boxes_;
  CConfiguratorUIServices services_;
  CDataItemMultiplyDlg item_;
};

TEST_F(MultiplyDialogTest, ADataItemsDialogShowsItsPresetsAndHandsBackWhatWasTyped) {
  WhenDialogRuns([](QDialog* shown) {
    EXPECT_EQ(shown->objectName(), "24596");
    EXPECT_EQ(shown->windowTitle(), "Multiply Item");
    EXPECT_EQ(Text(shown, CMultiplyDialog::kBaseText), "Pump");
    EXPECT_EQ(Control<QPlainTextEdit>(shown, CMultiplyDialog::kItemText)->toPlainText(),
              "\\\\Address Space\\Line\\Plc\\Pump");
    EXPECT_TRUE(Control<QPlainTextEdit>(shown, CMultiplyDialog::kItemText)->isReadOnly());
    // The remembered numbers' defaults, the item's address and the increment's default.
    EXPECT_EQ(Text(shown, CMultiplyDialog::kFirstNumber), "1");
    EXPECT_EQ(Text(shown, CMultiplyDialog::kNumericPlaces), "3");
    EXPECT_EQ(Text(shown, CMultiplyDialog::kNumberOfItems), "1");
    EXPECT_EQ(Text(shown, CDataItemMultiplyDialog::kFirstAddress), "100");
    EXPECT_EQ(Text(shown, CDataItemMultiplyDialog::kAddressIncrement), "1");
    // A data item has no subtree to take along.
    EXPECT_FALSE(Control<QCheckBox>(shown, CMultiplyDialog::kIncludingSubtree)->isVisibleTo(shown));
    // The address child lies between the fields and the item name.
    auto* child = Control<QWidget>(shown, 103);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->isVisibleTo(shown));
    const int address = Control<QWidget>(shown, CDataItemMultiplyDialog::kFirstAddress)->mapTo(shown, QPoint()).y();
    EXPECT_GT(address, Control<QWidget>(shown, CMultiplyDialog::kBaseText)->mapTo(shown, QPoint()).y());
    EXPECT_GT(Control<QWidget>(shown, CMultiplyDialog::kItemLabel)->mapTo(shown, QPoint()).y(), address);
    // Tab goes from the base text into the child.
    Control<QWidget>(shown, CMultiplyDialog::kBaseText)->setFocus();
    QTest::keyClick(shown->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(shown->focusWidget(), Control<QWidget>(shown, CDataItemMultiplyDialog::kFirstAddress));
    QTest::keyClick(shown->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(shown->focusWidget(), Control<QWidget>(shown, CDataItemMultiplyDialog::kAddressIncrement));
    // The arrows stay within the places' range.
    Type(shown, CMultiplyDialog::kNumericPlaces, "40");
    QTest::keyClick(Control<QSpinBox>(shown, CMultiplyDialog::kNumericPlaces), Qt::Key_Up);
    EXPECT_EQ(Text(shown, CMultiplyDialog::kNumericPlaces), "40");
    // The upper limits are taken.
    Type(shown, CMultiplyDialog::kNumberOfItems, "100000");
    Type(shown, CMultiplyDialog::kFirstNumber, "0");
    Type(shown, CDataItemMultiplyDialog::kFirstAddress, "65536");
    Type(shown, CDataItemMultiplyDialog::kAddressIncrement, "0");
    Click(shown, IDOK);
  });
  ASSERT_TRUE(services_.RunMultiplyDialog(item_));
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(item_.m_baseText, "Pump");
  EXPECT_EQ(item_.m_numberOfItems, 100000);
  EXPECT_EQ(item_.m_numericPlaces, 40);
  EXPECT_EQ(item_.m_firstNumber, 0);
  EXPECT_EQ(item_.m_firstAddress, 65536u);
  EXPECT_EQ(item_.m_addressIncrement, 0u);
  EXPECT_TRUE(item_.IsValid());
  EXPECT_EQ(GetQuarnelConfiguratorOptions().MultiplyDlg_AddrInc, 0);
  EXPECT_EQ(GetMultiplyDlgOpt().NumberOfItems, 100000);
}

TEST_F(MultiplyDialogTest, RefusalsKeepTheDialogOpenWithTheFocusOnTheField) {
  struct Case {
    int control;
    const char* typed;
    const wchar_t* message;
  } cases[] = {
      {CMultiplyDialog::kNumberOfItems, "0", L"Enter an integer between 1 and 100000."},
      {CMultiplyDialog::kNumberOfItems, "100001", L"Enter an integer between 1 and 100000."},
      {CMultiplyDialog::kNumberOfItems, "", L"Enter an integer."},
      {CMultiplyDialog::kNumericPlaces, "0", L"Enter an integer between 1 and 40."},
      {CMultiplyDialog::kNumericPlaces, "41", L"Enter an integer between 1 and 40."},
      {CMultiplyDialog::kFirstNumber, "", L"Enter an integer."},
      {CDataItemMultiplyDialog::kFirstAddress, "0", L"Enter an integer between 1 and 65536."},
      {CDataItemMultiplyDialog::kFirstAddress, "65537", L"Enter an integer between 1 and 65536."},
      {CDataItemMultiplyDialog::kFirstAddress, "", L"Enter a positive integer."},
      {CDataItemMultiplyDialog::kAddressIncrement, "10001", L"Enter an integer between 0 and 10000."},
  };
  for (const Case& c : cases) {
    // A refused number is remembered: each case starts from the stored options.
    GetMultiplyDlgOpt().Load();
    CDataItemMultiplyDlg values = item_;
    WhenDialogRuns([&c, this](QDialog* shown) {
      Type(shown, c.control, QString::fromUtf8(c.typed));
      const size_t before = boxes_.Boxes().size();
      Click(shown, IDOK);
      ASSERT_EQ(boxes_.Boxes().size(), before + 1) << c.control << " " << c.typed;
      EXPECT_EQ(boxes_.Boxes().back().text, c.message);
      EXPECT_EQ(boxes_.Boxes().back().type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
      EXPECT_TRUE(shown->isVisible());
      EXPECT_EQ(shown->focusWidget(), Control<QWidget>(shown, c.control)) << c.control << " " << c.typed;
      EXPECT_EQ(Selected(shown, c.control), QString::fromUtf8(c.typed)) << c.control;
      Click(shown, IDCANCEL);
    });
    EXPECT_FALSE(services_.RunMultiplyDialog(values)) << c.control << " " << c.typed;
  }
  // A longer preset name is shown whole and refused; what is typed stops at fifty characters.
  CDataItemMultiplyDlg longName = item_;
  longName.m_baseText = std::string(51, 'p');
  WhenDialogRuns([this](QDialog* shown) {
    Click(shown, IDOK);
    ASSERT_FALSE(boxes_.Boxes().empty());
    EXPECT_EQ(boxes_.Boxes().back().text, L"Enter no more than 50 characters.");
    EXPECT_EQ(Selected(shown, CMultiplyDialog::kBaseText), QString(51, QLatin1Char('p')));
    Click(shown, IDCANCEL);
  });
  EXPECT_FALSE(services_.RunMultiplyDialog(longName));
  WhenDialogRuns([](QDialog* shown) {
    Type(shown, CMultiplyDialog::kBaseText, QString(60, QLatin1Char('q')));
    EXPECT_EQ(Text(shown, CMultiplyDialog::kBaseText), QString(50, QLatin1Char('q')));
    Click(shown, IDCANCEL);
  });
  EXPECT_FALSE(services_.RunMultiplyDialog(item_));
  // Fifty characters, some of them beyond ASCII, are taken.
  CDataItemMultiplyDlg values = item_;
  values.m_baseText = std::string(48, 'x') + "\xc3\xbc\xc3\xbc";
  WhenDialogRuns([](QDialog* shown) { Click(shown, IDOK); });
  EXPECT_TRUE(services_.RunMultiplyDialog(values));
}

// A sign would make names outside the name characters ("X-01").
TEST_F(MultiplyDialogTest, NumberFieldsKeepTheDigitsOfWhatIsTyped) {
  WhenDialogRuns([](QDialog* shown) {
    const int fields[] = {CMultiplyDialog::kFirstNumber, CMultiplyDialog::kNumericPlaces, CMultiplyDialog::kNumberOfItems,
                          CDataItemMultiplyDialog::kFirstAddress, CDataItemMultiplyDialog::kAddressIncrement};
    for (const int id : fields)
      for (const auto& [typed, kept] : {std::pair{"-3", "3"}, std::pair{"abc", ""}, std::pair{"1a2", "12"}}) {
        Type(shown, id, QString::fromLatin1(typed));
        EXPECT_EQ(Text(shown, id).toStdString(), kept) << id << " " << typed;
      }
    Click(shown, IDCANCEL);
  });
  EXPECT_FALSE(services_.RunMultiplyDialog(item_));
}

TEST_F(MultiplyDialogTest, NumbersAreRememberedEvenByARefusedOkAndTheIncrementOnlyByOk) {
  // The first number and the refused count are taken, the places after them are not; Cancel then
  // keeps what was taken, and the next dialog opens with it.
  WhenDialogRuns([](QDialog* shown) {
    Type(shown, CMultiplyDialog::kFirstNumber, "7");
    Type(shown, CMultiplyDialog::kNumericPlaces, "2");
    Type(shown, CMultiplyDialog::kNumberOfItems, "0");
    Type(shown, CDataItemMultiplyDialog::kAddressIncrement, "4");
    Click(shown, IDOK);
    Click(shown, IDCANCEL);
  });
  EXPECT_FALSE(services_.RunMultiplyDialog(item_));
  EXPECT_EQ(GetMultiplyDlgOpt().FirstNumber, 7);
  EXPECT_EQ(GetMultiplyDlgOpt().NumberOfItems, 0);
  EXPECT_EQ(GetMultiplyDlgOpt().NumberOfDecPlaces, 3);
  EXPECT_EQ(GetQuarnelConfiguratorOptions().MultiplyDlg_AddrInc, 1);

  WhenDialogRuns([](QDialog* shown) {
    EXPECT_EQ(Text(shown, CMultiplyDialog::kFirstNumber), "7");
    EXPECT_EQ(Text(shown, CMultiplyDialog::kNumberOfItems), "0");
    Type(shown, CMultiplyDialog::kNumberOfItems, "12");
    Type(shown, CDataItemMultiplyDialog::kFirstAddress, "300");
    Type(shown, CDataItemMultiplyDialog::kAddressIncrement, "4");
    Click(shown, IDOK);
  });
  ASSERT_TRUE(services_.RunMultiplyDialog(item_));
  EXPECT_EQ(GetMultiplyDlgOpt().NumberOfItems, 12);
  EXPECT_EQ(GetQuarnelConfiguratorOptions().MultiplyDlg_AddrInc, 4);

  // The next data item's dialog starts at that item's own address with the last increment.
  CDataItemMultiplyDlg next;
  next.m_firstAddress = 40;
  WhenDialogRuns([](QDialog* shown) {
    EXPECT_EQ(Text(shown, CMultiplyDialog::kNumberOfItems), "12");
    EXPECT_EQ(Text(shown, CDataItemMultiplyDialog::kFirstAddress), "40");
    EXPECT_EQ(Text(shown, CDataItemMultiplyDialog::kAddressIncrement), "4");
    Click(shown, IDCANCEL);
  });
  EXPECT_FALSE(services_.RunMultiplyDialog(next));
}

TEST_F(MultiplyDialogTest, ALevelsDialogOffersItsSubtreeAndHasNoChild) {
  CMultiplyDlg level;
  level.m_baseText = "Line";
  WhenDialogRuns([](QDialog* shown) {
    EXPECT_EQ(Control<QWidget>(shown, 103), nullptr);
    EXPECT_EQ(Control<QWidget>(shown, CDataItemMultiplyDialog::kFirstAddress), nullptr);
    auto* subtree = Control<QCheckBox>(shown, CMultiplyDialog::kIncludingSubtree);
    EXPECT_TRUE(subtree->isVisibleTo(shown));
    EXPECT_TRUE(subtree->isChecked());
    QTest::mouseClick(subtree, Qt::LeftButton);
    Click(shown, IDOK);
  });
  ASSERT_TRUE(services_.RunMultiplyDialog(level));
  EXPECT_FALSE(level.m_includingSubtree);
  EXPECT_EQ(level.m_numberOfItems, 1);
  EXPECT_EQ(level.m_numericPlaces, 3);
}

// The document's Multiply through the real dialog, the rows read back from the database.
class MultiplyOnTheDatabaseTest : public DocumentFixture {
 protected:
  void SetUp() override {
    // The real services installed themselves; the document and database keep the fake ones, which
    // pass the Multiply dialog on.
    SetDatabaseUIServices(&database_);
    SetDocumentUIServices(&services_);
    DocumentFixture::SetUp();
    GetMultiplyDlgOpt().Load();
    GetQuarnelConfiguratorOptions().Load();
    services_.multiply = [this](CMultiplyDlg& dialog) { return dialogs_.RunMultiplyDialog(dialog); };
  }

  CConfiguratorUIServices dialogs_;
};

TEST_F(MultiplyOnTheDatabaseTest, CopiesAreNumberedFromTheDialogAtRunningAddresses) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  CTagItem* pump = Add(device, 203, {{"Name", CComVariant(L"Item")}, {"StartingAddress", CComVariant(LONG{100})}});
  ASSERT_NE(pump, nullptr);
  WhenDialogRuns([](QDialog* shown) {
    EXPECT_EQ(Control<QLineEdit>(shown, CMultiplyDialog::kBaseText)->text(), "Item");
    EXPECT_EQ(Control<QSpinBox>(shown, CDataItemMultiplyDialog::kFirstAddress)->text(), "100");
    auto* count = Control<QSpinBox>(shown, CMultiplyDialog::kNumberOfItems);
    count->selectAll();
    QTest::keyClicks(count, "3");
    auto* increment = Control<QSpinBox>(shown, CDataItemMultiplyDialog::kAddressIncrement);
    increment->selectAll();
    QTest::keyClicks(increment, "5");
    QTest::mouseClick(Control<QPushButton>(shown, IDOK), Qt::LeftButton);
  });
  ASSERT_TRUE(document_.MultiplyItem(pump));
  EXPECT_EQ(Rows("SELECT Name || ' ' || StartingAddress FROM DataItemsRoot ORDER BY ID"),
            "Item 100;Item001 100;Item002 105;Item003 110;");

  // A device is a level: its dialog offers the subtree, and without it the copy is the device alone.
  ASSERT_NE(Add(device, 203, {{"Name", CComVariant(L"Flow")}}), nullptr);
  WhenDialogRuns([](QDialog* shown) {
    auto* subtree = Control<QCheckBox>(shown, CMultiplyDialog::kIncludingSubtree);
    EXPECT_TRUE(subtree->isVisibleTo(shown));
    QTest::mouseClick(subtree, Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(shown, IDOK), Qt::LeftButton);
  });
  ASSERT_TRUE(document_.MultiplyItem(device));
  EXPECT_EQ(Rows("SELECT d.Name || ':' || COUNT(i.ID) FROM Devices d LEFT JOIN DataItemsRoot i ON i.ParentID = d.ID "
                 "GROUP BY d.ID ORDER BY d.ID"),
            "Plc:5;Plc001:0;Plc002:0;Plc003:0;");
}

}  // namespace
}  // namespace quarnel::test
