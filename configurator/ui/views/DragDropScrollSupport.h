#pragma once
// What every view shares while something is dragged over it: scrolling when the mouse rests at
// an edge (a first delay, then a step per interval), the view's drag-over run again while the
// mouse rests (so a collapsed level opens and the highlight follows a scroll step), the two
// private formats of a drag (a right-button drag; the image of the dragged object) and the drop
// menu of a right-button drag.
//
// The image payload comes from another window, possibly another program: it is read with its
// size and layout checked, and a payload that is not exactly what a configurator view writes
// makes the whole drag undroppable here.

#include <QByteArray>
#include <QMimeData>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/kernel/types.h"

class QAbstractItemView;
class QAbstractScrollArea;
class QAction;
class QEvent;
class QMenu;
class QModelIndex;
class QWidget;

class CDragDropScrollSupport {
 public:
  // Per axis: 0 line up, 1 line down, 0xFF none; the low byte is the horizontal axis.
  static constexpr WORD kNoScroll = 0xFFFF;
  static constexpr BYTE kLineUp = 0;
  static constexpr BYTE kLineDown = 1;
  static constexpr BYTE kNoStep = 0xFF;
  static constexpr DWORD kDefaultScrollDelay = 50;
  static constexpr DWORD kDefaultScrollInterval = 50;
  static constexpr int kDefaultScrollInset = 11;
  // Larger image payloads are refused without being decoded.
  static constexpr int kMaxImagePayload = 1 << 20;
  static constexpr int kMaxImageSide = 512;
  enum : UINT { kMenuDrop = 24623, kCommandMoveHere = 40025, kCommandCopyHere = 40026, kCommandCancelDrop = 40027 };
  enum : int { kEffectNone = 0, kEffectCopy = 1, kEffectMove = 2 };

  using TickSource = std::function<DWORD()>;
  // Runs a drag of the data and answers the effect it ended with.
  using DragRunner = std::function<int(std::unique_ptr<QMimeData>, const QPixmap&)>;
  // Shows the drop menu at the screen point and answers the chosen action (null: dismissed).
  using MenuTracker = std::function<QAction*(QMenu&, QPoint)>;

  CDragDropScrollSupport();
  virtual ~CDragDropScrollSupport();

  virtual BOOL BeforeScroll(WORD) { return TRUE; }
  virtual void AfterScroll() {}
  virtual std::string GetRightDragFormatName() const { return "RightClickDragDrop"; }
  virtual std::string GetBitmapFormatName() const { return "BitmapDragDrop"; }

  // The scroll codes for a point of the viewport: a step towards each edge within the inset.
  static WORD ScrollCodesAt(const QWidget& viewport, QPoint point, int inset = kDefaultScrollInset);
  // Called with the codes while a drag rests over the view; kNoScroll once it left the inset.
  void HandleDragScroll(QAbstractScrollArea& window, WORD codes);
  void ResetDragScroll() { m_lastScrollCode = kNoScroll; }

  // The image payload as written by AddDragImage: PNG length (32-bit little-endian), the PNG,
  // then the hot spot as two signed 32-bit integers.
  static QByteArray WriteDragImage(const QPixmap& image, QPoint hotSpot);
  // The image and hot spot, or none for anything truncated, oversized or malformed.
  static std::optional<std::pair<QPixmap, QPoint>> ReadDragImage(const QByteArray& payload);
  // Drag enter: takes the data's image when it has one. FALSE when the data offers an image
  // payload that cannot be read: nothing may then be dropped.
  BOOL BeginDragImage(const QMimeData& data);
  void EndDragImage();
  BOOL HasDragImage() const { return !m_dragImage.isNull(); }
  BOOL IsRightButtonDrag(const QMimeData& data) const;

  // The drop menu of a right-button drag: Move Here, Copy Here (each only when allowed), Cancel.
  int ChooseRightDropEffect(QPoint screen, int defaultEffect, int allowedEffects);

  // The drag protocol of a view, also reachable without a window system's drag loop. Effects are
  // kEffectNone, kEffectCopy, kEffectMove; keys the modifiers held. Enter answers FALSE when
  // nothing of this drag may be dropped.
  virtual BOOL OnDragEnter(const QMimeData& data, QPoint point);
  virtual int OnDragOver(const QMimeData& data, Qt::KeyboardModifiers keys, QPoint point) = 0;
  // The highlight goes, and the image.
  virtual void OnDragLeave();
  // The effect the drop ended with: a right-button drag asks with the drop menu first.
  virtual int OnDropEx(const QMimeData& data, int defaultEffect, int allowedEffects, QPoint point);
  // TRUE when the data was dropped with the effect.
  virtual BOOL OnDrop(const QMimeData&, int, QPoint) { return FALSE; }
  virtual void RemoveDropHilite() = 0;
  // The widget drag points are given in.
  virtual QWidget* GetDropViewport() const = 0;
  // A drag of the item started with the left or right button.
  virtual BOOL BeginDrag(const QModelIndex&, BOOL) { return FALSE; }

  void SetTickSource(TickSource source) { m_tick = std::move(source); }
  void SetMenuTracker(MenuTracker tracker) { m_tracker = std::move(tracker); }
  void SetDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }
  DWORD Now() const { return m_tick(); }
  // Ticks while something is dragged over the view, also while the mouse rests.
  const QTimer& GetDragTimer() const { return m_dragTimer; }
  // Every popup of the view goes through the tracker.
  QAction* TrackMenu(QMenu& menu, QPoint screen) const { return m_tracker(menu, screen); }

 protected:
  // Routes the viewport's mouse, menu and drag events to the protocol; TRUE when the event was used.
  // No exception leaves it: a drop that throws is refused.
  BOOL HandleViewportEvent(QAbstractItemView& view, QEvent* event);
  // The events HandleViewportEvent acts on; others pass without the view being touched.
  static bool IsViewportEvent(const QEvent& event);
  void StopDragScroll();
  // The drag of a source, copy and move allowed; the effect it ended with.
  int RunDrag(std::unique_ptr<QMimeData> data, const QPixmap& image) const { return m_dragRunner(std::move(data), image); }
  // Where the last left or right button went down: in the viewport, and on the screen.
  QPoint GetButtonPoint() const { return m_pressPoint; }
  QPoint GetRightButtonPoint() const { return m_rightButtonPoint; }

 private:
  void ScrollStep(QAbstractScrollArea& window, WORD codes);
  BOOL DispatchViewportEvent(QAbstractItemView& view, QEvent* event);
  // The scroll step due at the last point of the drag, then the drag-over there with the last keys:
  // at every move, and at every tick of the drag's timer while the mouse rests (the window system
  // takes the effect a view answers only with a move; a tick keeps the highlight and the expansion).
  int DragOverLastPoint(QAbstractItemView& view);

  WORD m_lastScrollCode = kNoScroll;
  DWORD m_startTime = 0;
  DWORD m_currentWait = 0;
  DWORD m_firstDelay = kDefaultScrollDelay;
  DWORD m_repeatInterval = kDefaultScrollInterval;
  QPixmap m_dragImage;
  QPoint m_hotSpot;
  TickSource m_tick;
  MenuTracker m_tracker;
  DragRunner m_dragRunner;
  BOOL m_dragRefused = FALSE;
  QPoint m_pressPoint;
  QPoint m_rightButtonPoint;
  int m_pressButton = 0;
  // A menu asked for while the right button was down, shown at its release unless a drag began.
  BOOL m_menuOnRelease = FALSE;
  QPoint m_lastDragPoint;
  Qt::KeyboardModifiers m_lastDragKeys;
  // The data of the drag over the view; its source owns it.
  QPointer<const QMimeData> m_dragData;
  QTimer m_dragTimer;
};
