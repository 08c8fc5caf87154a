#pragma once
// An object form on real widgets over a document on a template database, standing where the
// frame puts it: below the list, told of the selection by hint 2, asked by the document to apply
// pending edits. Controls are driven as a user drives them (keys into edits, clicks on buttons,
// choices in combo boxes); rows are read back through a second connection, and every message box
// of the form is recorded.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/forms/TagView.h"
#include "platform/ui/DataExchange.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/support/ui/MessageBoxRecorder.h"

namespace quarnel::test {

class FormFixture : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AddConfiguratorStrings();
    services_.hasFrame = true;
    services_.applyTagView = [this] { return form_ != nullptr ? form_->ApplyChanges() : FALSE; };
  }
  void TearDown() override {
    services_.applyTagView = nullptr;
    form_.reset();
  }

  // Public: the cases of a table drive the form through the fixture.
 public:
  // The form of class Form, shown with item selected.
  template <typename Form>
  Form* Show(CTagItem* item) {
    form_ = std::make_unique<Form>();
    form_->SetDocument(&document_);
    form_->resize(500, 700);
    form_->show();
    QApplication::setActiveWindow(form_.get());
    form_->OnInitialUpdate();
    if (item != nullptr) Select(item);
    return static_cast<Form*>(form_.get());
  }
  // The selection moves to item (asking to save pending edits); FALSE when it stays.
  BOOL Select(CTagItem* item) {
    const BOOL moved = document_.SetCurrentLevel(item->GetHandle(), nullptr, TRUE);
    if (moved) Arrange();
    return moved;
  }
  // What the frame does once the document asked for its panes: hint 2 to every view.
  void Arrange() { document_.UpdateAllViews(nullptr, COPCDocument::kHintCurrentItemChanged, nullptr); }

  // A statement through a connection of its own, foreign keys unchecked as another program may.
  void Write(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // The first device of the first port as the document reads it anew (after a Write); every
  // object pointer taken before is gone.
  CTagLevel* ReloadFirstDevice() {
    document_.DeleteContents();
    if (!document_.LoadSubItems(AddressSpace()) || AddressSpace()->GetChildLevels().empty()) return nullptr;
    CTagLevel* port = AddressSpace()->GetChildLevels().front();
    if (!document_.LoadSubItems(port) || port->GetChildLevels().empty()) return nullptr;
    return port->GetChildLevels().front();
  }

  QWidget* Control(int id) const { return FindControl(form_.get(), id); }
  template <typename T>
  T* ControlAs(int id) const {
    T* control = qobject_cast<T*>(Control(id));
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
  }
  // Replaces the text of an edit as a user does: select all, type.
  void Type(int id, const QString& text) {
    QWidget* control = Control(id);
    ASSERT_NE(control, nullptr) << "no control " << id;
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->selectAll();
      if (text.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Delete);
      } else {
        QTest::keyClicks(edit, text);
      }
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
      plain->selectAll();
      QTest::keyClicks(plain, text);
    }
  }
  void Click(int id) {
    auto* button = ControlAs<QAbstractButton>(id);
    if (button != nullptr) QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2));
  }
  // Picks the entry of a combo box as a user does; FALSE when it has no such entry.
  bool Choose(int id, const QString& text) {
    auto* combo = ControlAs<QComboBox>(id);
    const int index = combo != nullptr ? combo->findText(text) : -1;
    if (index < 0) return false;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    return true;
  }
  QString Shown(int id) const {
    QWidget* control = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) return plain->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    return {};
  }
  bool Enabled(int id) const { return Control(id) != nullptr && Control(id)->isEnabled(); }
  bool Checked(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    return button != nullptr && button->isChecked();
  }
  // Enabled states of the controls of ids, as "1010".
  std::string EnabledStates(std::initializer_list<int> ids) const {
    std::string state;
    for (const int id : ids) state += Enabled(id) ? '1' : '0';
    return state;
  }
  // The control id of the form's focus, -1 for none.
  int FocusId() const {
    QWidget* focus = form_->focusWidget();
    bool ok = false;
    const int id = focus != nullptr ? focus->objectName().toInt(&ok) : -1;
    return ok ? id : -1;
  }
  // Apply, Reset and Add New enabled, as "110".
  std::string Buttons() const {
    return EnabledStates({CTagView::kApplyButton, CTagView::kResetButton, CTagView::kAddNewButton});
  }
  // A user's change (act) on the shown item leaves query's rows alone and enables Apply and Reset;
  // Apply then stores what expected reads.
  void ExpectApplied(CTagItem* item, const std::function<void()>& act, const std::string& query,
                     const std::string& expected) {
    const std::string before = Rows(query);
    act();
    EXPECT_EQ(Rows(query), before) << "nothing stored before Apply";
    EXPECT_EQ(Buttons(), "110");
    Click(CTagView::kApplyButton);
    EXPECT_EQ(Rows(query), expected) << platform::text::ToUtf8(LastBox());
    EXPECT_EQ(item->GetState(), CTagItem::kStored);
  }
  // Apply after act shows message, focuses the control of id focus, stores nothing and leaves the
  // item in edit; Reset then.
  void ExpectRefused(CTagItem* item, const std::function<void()>& act, const std::wstring& message, int focus) {
    const std::string before = Everything();
    act();
    const size_t shown = boxes_.Boxes().size();
    Click(CTagView::kApplyButton);
    ASSERT_EQ(boxes_.Boxes().size(), shown + 1);
    EXPECT_EQ(LastBox(), message);
    EXPECT_EQ(FocusId(), focus);
    EXPECT_EQ(Everything(), before);
    EXPECT_EQ(item->GetState(), CTagItem::kEdited);
    EXPECT_EQ(Buttons(), "110");
    Click(CTagView::kResetButton);
  }
  std::wstring LastBox() const { return boxes_.Boxes().empty() ? std::wstring() : boxes_.Boxes().back().text; }

  MessageBoxRecorder boxes_;
  std::unique_ptr<CTagView> form_;
};

}  // namespace quarnel::test
