// The Multiply Item dialog the user services run for the document: what it shows and presets, what
// OK hands back and remembers, and that Cancel changes nothing.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest/QTest>

#include "configurator/document/MultiplyDlg.h"
#include "configurator/ui/ConfiguratorUIServices.h"
#include "configurator/ui/MultiplyDialog.h"
#include "configurator/ui/MultiplyDlgOpt.h"
#include "configurator/ui/OptionSections.h"
#include "tests/configurator/database/DialogTestSupport.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {
namespace {

class MultiplyDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMultiplyDlgOpt().Load();
    values_.m_baseText = "Pump";
    values_.m_itemName = "\\\\Address Space\\Line\\Plc\\Pump";
  }
  // Replaces a spin box's text by typing.
  static void Type(QWidget* dialog, int id, const QString& text) {
    auto* spin = Control<QSpinBox>(dialog, id);
    spin->selectAll();
    QTest::keyClicks(spin, text);
  }

  TempRegistry registry_;
  CConfiguratorUIServices services_;
  CMultiplyDlg values_;
};

TEST_F(MultiplyDialogTest, OkHandsBackWhatWasTypedAndRemembersTheNumbers) {
  values_.m_noLevel = TRUE;
  values_.m_withAddress = TRUE;
  values_.m_firstAddress = 100;
  WhenDialogRuns([](QDialog* shown) {
    EXPECT_EQ(shown->objectName(), "24596");
    EXPECT_EQ(shown->windowTitle(), "Multiply Item");
    EXPECT_EQ(Control<QLabel>(shown, CMultiplyDialog::kItemName)->text(), "\\\\Address Space\\Line\\Plc\\Pump");
    auto* base = Control<QLineEdit>(shown, CMultiplyDialog::kBaseText);
    EXPECT_EQ(base->text(), "Pump");
    EXPECT_EQ(base->maxLength(), 50);
    // The remembered defaults.
    EXPECT_EQ(Control<QSpinBox>(shown, CMultiplyDialog::kFirstNumber)->value(), 1);
    EXPECT_EQ(Control<QSpinBox>(shown, CMultiplyDialog::kCount)->value(), 1);
    EXPECT_EQ(Control<QSpinBox>(shown, CMultiplyDialog::kPlaces)->value(), 3);
    EXPECT_EQ(Control<QSpinBox>(shown, CMultiplyDialog::kFirstAddress)->value(), 100);
    // An item has no subtree to take along.
    EXPECT_FALSE(Control<QCheckBox>(shown, CMultiplyDialog::kWithSubtree)->isVisibleTo(shown));
    // A digit taking a number over its limit is not taken.
    Type(shown, CMultiplyDialog::kCount, "250000");
    EXPECT_EQ(Control<QSpinBox>(shown, CMultiplyDialog::kCount)->value(), 25000);
    Type(shown, CMultiplyDialog::kCount, "3");
    Type(shown, CMultiplyDialog::kPlaces, "41");
    EXPECT_EQ(Control<QSpinBox>(shown, CMultiplyDialog::kPlaces)->value(), 4);
    Type(shown, CMultiplyDialog::kPlaces, "2");
    Type(shown, CMultiplyDialog::kFirstNumber, "-5");
    Type(shown, CMultiplyDialog::kAddressIncrement, "2");
    QTest::mouseClick(Control<QPushButton>(shown, 1), Qt::LeftButton);
  });
  ASSERT_TRUE(services_.RunMultiplyDialog(values_));
  EXPECT_EQ(values_.m_baseText, "Pump");
  EXPECT_EQ(values_.m_count, 3);
  EXPECT_EQ(values_.m_places, 2);
  EXPECT_EQ(values_.m_firstNumber, -5);
  EXPECT_EQ(values_.m_firstAddress, 100);
  EXPECT_EQ(values_.m_addressIncrement, 2);
  EXPECT_FALSE(values_.m_withSubtree);
  EXPECT_TRUE(values_.IsValid());

  // The next run starts from the numbers remembered (their section goes to the registry with the
  // program's other options).
  CMultiplyDlg level;
  level.m_baseText = "Line";
  WhenDialogRuns([](QDialog* shown) {
    EXPECT_EQ(Control<QSpinBox>(shown, CMultiplyDialog::kFirstNumber)->value(), -5);
    EXPECT_EQ(Control<QSpinBox>(shown, CMultiplyDialog::kCount)->value(), 3);
    EXPECT_EQ(Control<QSpinBox>(shown, CMultiplyDialog::kPlaces)->value(), 2);
    EXPECT_EQ(Control<QSpinBox>(shown, CMultiplyDialog::kFirstAddress), nullptr);
    auto* subtree = Control<QCheckBox>(shown, CMultiplyDialog::kWithSubtree);
    EXPECT_TRUE(subtree->isVisibleTo(shown));
    QTest::mouseClick(subtree, Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(shown, 1), Qt::LeftButton);
  });
  ASSERT_TRUE(services_.RunMultiplyDialog(level));
  EXPECT_TRUE(level.m_withSubtree);
  EXPECT_EQ(level.m_count, 3);
}

TEST_F(MultiplyDialogTest, CancelChangesNeitherTheValuesNorTheRememberedNumbers) {
  WhenDialogRuns([](QDialog* shown) {
    QTest::keyClicks(Control<QLineEdit>(shown, CMultiplyDialog::kBaseText), "X");
    Type(shown, CMultiplyDialog::kCount, "7");
    QTest::mouseClick(Control<QPushButton>(shown, 2), Qt::LeftButton);
  });
  EXPECT_FALSE(services_.RunMultiplyDialog(values_));
  EXPECT_EQ(values_.m_baseText, "Pump");
  EXPECT_EQ(values_.m_count, 1);
  EXPECT_EQ(GetMultiplyDlgOpt().NumberOfItems, 1);
}

}  // namespace
}  // namespace quarnel::test
