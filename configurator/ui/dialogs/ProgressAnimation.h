#pragma once
// The animation control of the progress dialog (control 1157): one of five small looping
// animations, drawn in code frame by frame, chosen by the operation kind's animation id.
// Playing starts at the first frame and repeats without end; hiding the control pauses it, so a
// dialog hidden by Cancel costs nothing until it is destroyed.

#include <QWidget>

#include "platform/kernel/types.h"

class QTimer;

class CProgressAnimation : public QWidget {
 public:
  static constexpr int kControlId = 1157;
  // The animations: copying, exporting and importing; deleting; moving; preparing; updating,
  // reading and searching.
  static constexpr UINT kCopy = 24630;
  static constexpr UINT kDelete = 24631;
  static constexpr UINT kMove = 24632;
  static constexpr UINT kPrepare = 24633;
  static constexpr UINT kUpdate = 24634;
  static constexpr int kFrameCount = 12;
  static constexpr int kFrameMilliseconds = 80;

  explicit CProgressAnimation(QWidget* parent = nullptr);

  // Takes one of the five animations; false (and nothing drawn) for any other id.
  bool Open(UINT animationId);
  // From the first frame, looping; nothing when no animation is open.
  void Play();
  // Stops and forgets the animation.
  void Close();

  UINT GetAnimation() const { return m_animation; }
  int GetFrame() const { return m_frame; }
  bool IsPlaying() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Advance();

  QTimer* m_timer;
  UINT m_animation = 0;
  int m_frame = 0;
  bool m_playing = false;
};
