// An object the user acts on, held across the box or dialog that asks first, is deleted while that
// is open: by a paste of its cut in another configurator (whose confirmation reaches this window's
// socket), or by a Delete of this window's own that was queued before the box came up. The answer
// then neither deletes nor copies freed memory: the window says that the object is gone.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QClipboard>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>

#include <cstring>
#include <sstream>

#include "configurator/document/CutNotifier.h"
#include "configurator/ui/app/ClipboardMimeData.h"
#include "configurator/ui/dialogs/MultiplyDialog.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/configurator/ui/dialogs/DialogTestSupport.h"

namespace quarnel::test {
namespace {

// How the object goes while the question is open.
enum class EGoes { kPastedElsewhere, kQueuedDelete };

std::string GoesName(const ::testing::TestParamInfo<EGoes>& info) {
  return info.param == EGoes::kPastedElsewhere ? "PastedElsewhere" : "QueuedDelete";
}

class HeldObjectTest : public FrameUserTest, public ::testing::WithParamInterface<EGoes> {
 protected:
  QString TanksPath() const { return "\\\\" + AddressSpace() + "\\Line\\Plc\\Tanks"; }
  std::wstring NotEmpty() const {
    return L"Folder '" + TanksPath().toStdWString() + L"' is not empty.\n\nAre you sure you want to delete it?";
  }
  std::wstring Gone() const {
    return L"Folder '" + TanksPath().toStdWString() + L"' is no longer there: it has been deleted meanwhile.";
  }

  // What another configurator does once its paste of the cut on the clipboard is stored: it writes
  // "pasted <token>" to the socket the cut's dummy format names.
  void PasteElsewhere() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    CMimeDataReader reader(data);
    std::vector<BYTE> bytes;
    ASSERT_TRUE(reader.GetData(Document()->GetDummyFormatName(), bytes)) << "no cut on the clipboard";
    std::istringstream address(std::string(bytes.begin(), bytes.end()));
    std::string token;
    std::string socketName;
    ASSERT_TRUE(address >> token >> socketName);
    const std::string message = "pasted " + token;
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    const std::string path = CCutNotifier::Instance().GetSocketPath();
    ASSERT_EQ(path.substr(path.rfind('/') + 1), socketName);
    std::strncpy(peer.sun_path, path.c_str(), sizeof(peer.sun_path) - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)), 0);
    ASSERT_EQ(write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    close(fd);
  }
  // Whether the program has taken every message waiting on its socket.
  static bool SocketRead() {
    pollfd listener{CCutNotifier::Instance().GetListeningSocket(), POLLIN, 0};
    return poll(&listener, 1, 0) == 0;
  }

  // The question's own event loop, modal over the window as the real box is: step runs in it, and
  // it ends once done holds.
  void InQuestionLoop(const std::function<void()>& step, const std::function<bool()>& done) {
    QDialog box(&Frame());
    box.setModal(true);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
      if (done()) box.accept();
    });
    QTimer::singleShot(0, &box, [&] {
      step();
      poll.start(5);
    });
    QTimer::singleShot(kBackstopMs, &box, &QDialog::reject);
    EXPECT_EQ(box.exec(), QDialog::Accepted) << "the object never went";
  }

  // Makes the object go the way the parameter says while its question is open: the paste of the
  // cut in another window, confirmed on the socket, or the Delete queued behind the one asking,
  // answered Yes in its own box.
  void GoWhileAsked() {
    if (GetParam() == EGoes::kPastedElsewhere) {
      InQuestionLoop([this] { PasteElsewhere(); }, [] { return SocketRead(); });
    } else {
      InQuestionLoop([] {}, [this] { return Names("Folders").empty(); });
    }
    goneWhileAsked_ = Names("Folders").empty();
  }

  // The plant with Tanks cut in the tree (for the paste elsewhere) and chosen.
  void CutTanks() {
    MakePlant();
    if (HasFatalFailure()) return;
    Click({AddressSpace(), "Line", "Plc", "Tanks"});
    TreeKey(Qt::Key_X, Qt::ControlModifier);
  }

  // The program on the plant with Tanks cut and chosen; step acts and looks, then the program ends.
  void WithTanksCut(const std::function<void()>& step) {
    const int code = RunWith({}, [&] {
      StartWorking();
      CutTanks();
      if (HasFatalFailure()) return;
      before_ = boxes_.Boxes().size();
      step();
      boxes_.Answer(IDNO);  // not made the runtime's database on the way out
    });
    EXPECT_EQ(code, 0);
  }

  // What the window shows and holds once the answers have been given: the boxes asked since
  // before_, then, when the folder went while they were open, the one that says so.
  void ExpectTanksGoneAndSaid(std::vector<std::wstring> asked) {
    Settle();
    ASSERT_TRUE(goneWhileAsked_ || GetParam() == EGoes::kPastedElsewhere) << "the queued Delete did not run";
    // A paste that waits for the questions to close deletes the folder afterwards.
    EXPECT_TRUE(UntilIdleWorkShows([this] { return Names("Folders").empty(); })) << Names("Folders");
    EXPECT_EQ(Names("DataItems"), "");
    EXPECT_FALSE(Find({AddressSpace(), "Line", "Plc", "Tanks"}).isValid());
    std::vector<std::wstring> shown;
    for (size_t i = before_; i < boxes_.Boxes().size(); ++i) shown.push_back(boxes_.Boxes()[i].text);
    if (goneWhileAsked_) asked.push_back(Gone());
    EXPECT_EQ(shown, asked);
    if (goneWhileAsked_) {
      EXPECT_EQ(boxes_.Boxes().back().type, UINT(MB_OK | MB_ICONERROR));
    }
  }

  // Asks, by act, the question asked and answers it Yes after the folder went while it was open.
  void AnsweredYesAfterTheFolderWent(const std::wstring& asked, const std::function<void()>& act) {
    boxes_.OnShow([&](const MessageBoxRecorder::Box& box) {
      if (box.text == asked) GoWhileAsked();
    });
    if (GetParam() == EGoes::kQueuedDelete) {
      boxes_.Answer(IDYES);  // the queued Delete's question
      // The frame queues the Delete key; Ctrl+Delete only while the tree is not the active view.
      if (QApplication::focusWidget() == Tree())
        QTest::keyClick(Tree(), Qt::Key_Delete);
      else
        QTest::keyClick(&Frame(), Qt::Key_Delete, Qt::ControlModifier);
    }
    boxes_.Answer(IDYES);
    act();
    Settle();
    boxes_.OnShow({});
    std::vector<std::wstring> questions{asked};
    if (GetParam() == EGoes::kQueuedDelete) questions.push_back(NotEmpty());
    ExpectTanksGoneAndSaid(questions);
    EXPECT_FALSE(Document()->IsModified());
  }

  size_t before_ = 0;
  bool goneWhileAsked_ = false;
};

// Delete in the tree asks whether the folder, which is not empty, goes; Yes deletes it.
TEST_P(HeldObjectTest, DeleteKeyAnsweredAfterTheFolderWent) {
  WithTanksCut([&] {
    int asked = 0;
    boxes_.OnShow([&](const MessageBoxRecorder::Box& box) {
      if (box.text == NotEmpty() && ++asked == 1) GoWhileAsked();
    });
    boxes_.Answer(IDYES);
    if (GetParam() == EGoes::kQueuedDelete) boxes_.Answer(IDYES);  // the queued Delete's own question
    QTest::keyClick(Tree(), Qt::Key_Delete);
    // A second press in the same batch of the window system's events: its Delete is queued too.
    if (GetParam() == EGoes::kQueuedDelete) QTest::keyClick(Tree(), Qt::Key_Delete);
    Settle();
    boxes_.OnShow({});
    ExpectTanksGoneAndSaid(std::vector<std::wstring>(GetParam() == EGoes::kQueuedDelete ? 2 : 1, NotEmpty()));
  });
}

// Ctrl+M opens the Multiply dialog on the folder; OK asks for three copies of it.
TEST_P(HeldObjectTest, MultiplyConfirmedAfterTheFolderWent) {
  WithTanksCut([&] {
    if (GetParam() == EGoes::kQueuedDelete) boxes_.Answer(IDYES);  // the queued Delete's question
    bool ran = false;
    WhenDialogRuns([&](QDialog* shown) {
      ran = true;
      // The user fills the dialog in long after the events waiting have run in its loop.
      if (GetParam() == EGoes::kPastedElsewhere) {
        PasteElsewhere();
        EXPECT_TRUE(QTest::qWaitFor([] { return SocketRead(); }, kBackstopMs));
      } else {
        EXPECT_TRUE(QTest::qWaitFor([this] { return Names("Folders").empty(); }, kBackstopMs));
      }
      goneWhileAsked_ = Names("Folders").empty();
      auto* count = Control<QSpinBox>(shown, CMultiplyDialog::kNumberOfItems);
      count->selectAll();
      QTest::keyClicks(count, "3");
      QTest::mouseClick(Control<QPushButton>(shown, IDOK), Qt::LeftButton);
    });
    if (GetParam() == EGoes::kQueuedDelete) QTest::keyClick(Tree(), Qt::Key_Delete);
    QTest::keyClick(Tree(), Qt::Key_M, Qt::ControlModifier);
    Settle();
    EXPECT_TRUE(ran);
    if (goneWhileAsked_ || GetParam() == EGoes::kQueuedDelete) {
      ExpectTanksGoneAndSaid(std::vector<std::wstring>(GetParam() == EGoes::kQueuedDelete ? 1 : 0, NotEmpty()));
    } else {
      // The paste waited for the dialog: the copies were made, and the cut went afterwards.
      const auto copiesLeft = [this] {
        return Rows(platform::text::ToUtf8(Document()->GetPathName()),
                    "SELECT COUNT(*) FROM Folders WHERE Name <> 'Tanks'") == "3;" &&
               Names("Folders").find("Tanks;") == std::string::npos;
      };
      EXPECT_TRUE(UntilIdleWorkShows(copiesLeft)) << Names("Folders");
    }
  });
}

// Leaving the folder's form with a change not applied asks whether to save it; Yes would.
TEST_P(HeldObjectTest, ChangeQuestionAnsweredAfterTheFolderWent) {
  WithTanksCut([&] {
    TypeName("Tanksx");
    const QPoint line = At({AddressSpace(), "Line"});
    AnsweredYesAfterTheFolderWent(ChangeQuestion(L"Folder"),
                                  [&] { QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, line); });
    EXPECT_EQ(Tree()->currentIndex(), Find({AddressSpace(), "Line"}));
  });
}

// A new data item in the folder (Ctrl+I) leaves its form the same way: the question comes first,
// and neither the folder nor the new item, gone with it, is touched afterwards.
TEST_P(HeldObjectTest, NewDataItemAfterTheChangeQuestionFindsTheFolderGone) {
  WithTanksCut([&] {
    TypeName("Tanksx");
    AnsweredYesAfterTheFolderWent(ChangeQuestion(L"Folder"),
                                  [&] { QTest::keyClick(Tree(), Qt::Key_I, Qt::ControlModifier); });
  });
}

// Ctrl+F5 on the folder while its data item is still being edited asks whether to read the folder
// again and lose the edit; Yes would.
TEST_P(HeldObjectTest, SubtreeReloadAnsweredAfterTheFolderWent) {
  WithTanksCut([&] {
    // An edit stays on an object below the chosen one when its rename in the tree fails while the
    // list is put away (its style key pressed again); the folder stays chosen when the right click
    // on the data item is cancelled over a change on the folder's form.
    for (int press = 0; press < 2 && ListRows() != nullptr; ++press) TreeKey(Qt::Key_F10);
    ASSERT_EQ(ListRows(), nullptr);
    TypeName("Tanksx");
    boxes_.Answer(IDCANCEL);
    const QPoint level = At({AddressSpace(), "Line", "Plc", "Tanks", "Level"});
    ClickInContextMenu({"Rename"}, [&] { RightClick(Tree()->viewport(), level); });
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(edit, nullptr) << "no name to type";
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Return);  // a name is required
    Settle();
    ASSERT_EQ(Tree()->currentIndex(), Find({AddressSpace(), "Line", "Plc", "Tanks"}));
    before_ = boxes_.Boxes().size();
    AnsweredYesAfterTheFolderWent(L"Document data in the subtree is being edited and you have requested to reload "
                                  L"them. Do you want to proceed with reloading and lose the changes?",
                                  [&] { QTest::keyClick(Tree(), Qt::Key_F5, Qt::ControlModifier); });
  });
}

INSTANTIATE_TEST_SUITE_P(Ways, HeldObjectTest, ::testing::Values(EGoes::kPastedElsewhere, EGoes::kQueuedDelete),
                         GoesName);

}  // namespace
}  // namespace quarnel::test
