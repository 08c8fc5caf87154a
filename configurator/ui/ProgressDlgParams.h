#pragma once
// What a progress dialog is prepared with: its parent, the bar's upper bound (0 or less hides
// the bar), template, caption and animation, how long an operation runs before the dialog shows,
// how long it then stays at least, and the operation kind the document chose.

#include "platform/kernel/types.h"

class QWidget;

struct CProgressDlgParams {
  static constexpr UINT kTemplateId = 24604;

  CProgressDlgParams() = default;
  CProgressDlgParams(int range, UINT captionId, UINT animationId, int kind, QWidget* parent = nullptr,
                     DWORD showDelay = 1000, DWORD minimumDisplay = 1000, UINT templateId = kTemplateId)
      : parent(parent), range(range), templateId(templateId), captionId(captionId), animationId(animationId),
        showDelay(showDelay), minimumDisplay(minimumDisplay), kind(kind) {}
  void SetDefaults() { *this = CProgressDlgParams(); }

  QWidget* parent = nullptr;
  int range = 0;
  UINT templateId = kTemplateId;
  UINT captionId = 0;
  UINT animationId = 0;
  DWORD showDelay = 1000;
  DWORD minimumDisplay = 1000;
  int kind = 0;
};
