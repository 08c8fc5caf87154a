#pragma once
// The wait cursor over every window of the program while work runs on the user-interface thread.
// Begin and end nest; the cursor returns when the last begin has ended.

void BeginWaitCursor();
void EndWaitCursor();

// Shows the wait cursor while it lives.
class CWaitCursor {
 public:
  CWaitCursor() { BeginWaitCursor(); }
  ~CWaitCursor() { EndWaitCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};
