#include "tests/configurator/clipboard/WindowPeer.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <optional>
#include <utility>

#include "configurator/document/CutNotifier.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "configurator/ui/app/QuarnelConfiguratorApp.h"
#include "configurator/ui/app/SplashWnd.h"
#include "configurator/ui/frame/OPCMainFrame.h"
#include "configurator/ui/views/ListRowModel.h"
#include "configurator/ui/views/OPCListView.h"
#include "configurator/ui/views/OPCTreeView.h"
#include "platform/kernel/text.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/SingleDocTemplate.h"
#include "platform/ui/WidgetMessageBoxPresenter.h"
#include "tests/configurator/clipboard/PeerCommands.h"

namespace quarnel::test {
namespace {

constexpr int kShownWithinMs = 60000;
// The property of a drag already said.
constexpr const char* kTold = "quarnelPeerTold";

int EffectOf(const QDropEvent& event) {
  if (!event.isAccepted()) return COPCDocument::kDropEffectNone;
  if (event.dropAction() == Qt::MoveAction) return COPCDocument::kDropEffectMove;
  return event.dropAction() == Qt::CopyAction ? COPCDocument::kDropEffectCopy : COPCDocument::kDropEffectNone;
}

// The next box or dialog is shown on the screen as the program shows it and runs its modal loop
// until the test works it with the mouse; the others are recorded and answered as before.
class CShownNext : public IMessageBoxPresenter, public IDialogPresenter {
 public:
  CShownNext(IMessageBoxPresenter& boxes, IDialogPresenter& dialogs) : boxes_(boxes), dialogs_(dialogs) {}

  void Arm() { armed_ = true; }

  int Show(const std::wstring& text, UINT type) override {
    if (!std::exchange(armed_, false)) return boxes_.Show(text, type);
    TellShown();
    return CWidgetMessageBoxPresenter().Show(text, type);
  }
  int Run(CDialog& dialog) override {
    if (!std::exchange(armed_, false)) return dialogs_.Run(dialog);
    TellShown();
    const int result = dialog.exec();
    return result == QDialog::Rejected ? IDCANCEL : result;
  }

 private:
  // "modal" once the box's own loop runs and the window system shows it.
  static void TellShown() {
    QTimer::singleShot(0, [] {
      QWidget* modal = QApplication::activeModalWidget();
      const bool shown = modal != nullptr && QTest::qWaitForWindowExposed(modal, kShownWithinMs);
      if (shown) QGuiApplication::sync();
      CPeerCommands::Say(shown ? "modal" : "modal not shown");
    });
  }

  IMessageBoxPresenter& boxes_;
  IDialogPresenter& dialogs_;
  bool armed_ = false;
};

class CWindowPeer : public QObject, public CPeerCommands {
 public:
  explicit CWindowPeer(CQuarnelConfiguratorApp& app) : app_(app) {
    SetMessageBoxPresenter(&shownNext_);
    SetDialogPresenter(&shownNext_);
  }
  ~CWindowPeer() override {
    SetMessageBoxPresenter(&boxes_);
    SetDialogPresenter(&dialogs_);
  }

  // Beside what every peer says: "cut <name>" once the document marks an object cut, and
  // "confirmation heard" once that cut's paste elsewhere has told this window, after the document
  // took the confirmation (the cut has just set the notifier's handler, which this one wraps).
  void OnUpdate(CViewBase* sender, LONG_PTR hint, CObject* object) override {
    CPeerCommands::OnUpdate(sender, hint, object);
    auto* item = dynamic_cast<CTagItem*>(object);
    if (hint != COPCDocument::kHintCutMarkChanged || item == nullptr || !item->IsCutMarked()) return;
    std::string name;
    Document()->GetItemName(item, name, TRUE);
    Say("cut " + name);
    CCutNotifier::Instance().SetHandler([](const std::string& heard) {
      if (COPCDocument* document = GetCurrentDocument()) document->OnCutPasted(heard);
      Say("confirmation heard");
    });
  }

 protected:
  // Watches the drags of the item views: what the view answered is known only once it has handled
  // the event, so the filter hands it over itself and then tells.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::ChildAdded) {
      if (ViewOf(watched) != nullptr)
        QTimer::singleShot(0, this, [viewport = QPointer<QObject>(watched)] { TellNewDrag(viewport); });
      return false;
    }
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    QAbstractItemView* view = ViewOf(watched);
    if (view == nullptr || handing_) return false;
    handing_ = true;
    QCoreApplication::sendEvent(watched, event);
    handing_ = false;
    const auto& drop = static_cast<const QDropEvent&>(*event);
    const int effect = EffectOf(drop);
    if (type == QEvent::Drop) {
      Say("dropped " + std::to_string(effect));
    } else {
      const std::string name = view->indexAt(drop.position().toPoint()).data().toString().toStdString();
      // After the window system has been given the answer: the event loop sends it before timers run.
      QTimer::singleShot(0, this, [name, effect] { Say("over " + name + " " + std::to_string(effect)); });
    }
    return true;
  }

  COPCDocument* Document() const override {
    return static_cast<CQuarnelConfiguratorDoc*>(app_.GetDocTemplate()->GetDocument());
  }

  std::optional<std::string> RunOwn(const std::string& verb, const std::vector<std::string>& fields) override {
    if (Frame() == nullptr || Document() == nullptr) return "failed no window";
    if (!attached_) {
      Document()->AddView(this);
      attached_ = true;
    }
    if (verb == "place" && fields.size() == 4)
      return Place(std::stoi(fields[0]), std::stoi(fields[1]), std::stoi(fields[2]), std::stoi(fields[3]));
    if (verb == "active") return QTest::qWaitForWindowActive(Frame(), kShownWithinMs) ? "ok" : "failed not active";
    if (verb == "shownext") {
      shownNext_.Arm();
      return "ok";
    }
    if (verb == "where" && fields.size() == 2 && fields[0] == "button") return ModalButton(fields[1]);
    if (verb == "where" && fields.size() == 3) {
      CTagItem* object = Document()->FindItemByLocationPath(fields[2], fields[1]);
      if (object == nullptr) return "failed no object " + fields[2];
      if (fields[0] == "tree") return TreeRow(object->GetHandle());
      if (fields[0] == "row") return TreeRow(object->GetHandle(), false);
      if (fields[0] == "list") return ListRow(object);
    }
    return std::nullopt;
  }

  void Quit() override {
    if (attached_ && Document() != nullptr) Document()->RemoveView(this);
    attached_ = false;
    if (Frame() != nullptr) Frame()->close();
  }

 private:
  COPCMainFrame* Frame() const { return static_cast<COPCMainFrame*>(app_.GetMainWnd()); }
  COPCTreeView* TreeView() const { return dynamic_cast<COPCTreeView*>(Frame()->GetTreeView()); }
  COPCListView* ListView() const { return dynamic_cast<COPCListView*>(Frame()->GetListView()); }
  // The item view of the main window whose viewport watched is.
  QAbstractItemView* ViewOf(QObject* watched) const {
    auto* view = watched != nullptr ? qobject_cast<QAbstractItemView*>(watched->parent()) : nullptr;
    if (view == nullptr || view->viewport() != watched || Frame() == nullptr || !Frame()->isAncestorOf(view))
      return nullptr;
    return view;
  }
  // A drag the view started is a child of its viewport, running once the timer fires.
  static void TellNewDrag(QObject* viewport) {
    if (viewport == nullptr) return;
    for (QDrag* drag : viewport->findChildren<QDrag*>()) {
      if (drag->property(kTold).toBool()) continue;
      drag->setProperty(kTold, true);
      Say("dragging");
    }
  }

  std::string Place(int x, int y, int width, int height) {
    // A splash over the windows would take the drags.
    if (CSplashWnd* splash = CSplashWnd::Instance()) splash->HideSplashScreen();
    Frame()->setGeometry(x, y, width, height);
    Frame()->show();
    if (!QTest::qWaitForWindowExposed(Frame(), kShownWithinMs)) return "failed not shown";
    // The window system has the place before the test moves the mouse.
    QGuiApplication::sync();
    return CSplashWnd::Instance() == nullptr ? "ok" : "failed splash";
  }

  // Where on the screen a press hits the row: on its picture.
  static std::string PointOf(QAbstractItemView& view, const QModelIndex& index) {
    view.scrollTo(index);
    const QRect row = view.visualRect(index);
    const QPoint point(row.left() + std::min(row.width() / 2, 10), row.center().y());
    if (!index.isValid() || !view.viewport()->rect().contains(point)) return "failed row not shown";
    const QPoint screen = view.viewport()->mapToGlobal(point);
    return "ok " + std::to_string(screen.x()) + " " + std::to_string(screen.y());
  }

  // The middle of the open box's button with the text (its mnemonic left out).
  static std::string ModalButton(const std::string& text) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return "failed no box";
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
      if (!button->isVisible() || button->text().remove('&').toStdString() != text) continue;
      const QPoint screen = button->mapToGlobal(button->rect().center());
      return "ok " + std::to_string(screen.x()) + " " + std::to_string(screen.y());
    }
    return "failed no button " + text;
  }

  // The row is shown; unless selected, the one selected before stays so, so that a click makes the
  // object current as a user's does.
  std::string TreeRow(DWORD handle, bool selected = true) {
    COPCTreeView* tree = TreeView();
    CTagItem* current = Document()->GetCurrentItem();
    if (tree == nullptr || !tree->SelectByHandle(handle)) return "failed no tree row";
    if (!selected) tree->SelectByHandle(current != nullptr ? current->GetHandle() : 0);
    return PointOf(*tree->GetTreeCtrl(), tree->IndexOf(handle));
  }

  std::string ListRow(CTagItem* object) {
    COPCListView* list = ListView();
    CTagLevel* level = object->GetParent();
    // The level becomes current, as a step through the history makes it: the list shows it.
    if (list == nullptr || level == nullptr || !Document()->SetCurrentLevel(level->GetHandle(), nullptr, FALSE))
      return "failed no level";
    if (!QTest::qWaitFor([&] { return list->GetShownLevel() == level; }, kShownWithinMs)) return "failed list";
    QAbstractItemView* rows = list->GetActiveItemView();
    return PointOf(*rows, rows->model()->index(list->GetModel().FindRow(object->GetHandle()), 0));
  }

  CQuarnelConfiguratorApp& app_;
  CShownNext shownNext_{boxes_, dialogs_};
  bool attached_ = false;
  bool handing_ = false;
};

}  // namespace

int RunWindowPeer(int argc, char** argv) {
  if (argc < 3) return 2;
  QApplication application(argc, argv);
  const std::wstring database = platform::text::ToWide(argv[2]);
  CQuarnelConfiguratorApp app;
  CWindowPeer peer(app);
  application.installEventFilter(&peer);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&peer] { peer.ReadInput(); });
  return app.Run({database});
}

}  // namespace quarnel::test
