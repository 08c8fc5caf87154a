#pragma once
// What the frame asks of the list view for the View menu's styles, Select All, Invert Selection
// and the status bar's object count. The style numbers are the ones "ListViewStyle" keeps.

class IListViewStyle {
 public:
  enum EStyle : int { kIcon = 0, kReport = 1, kSmallIcon = 2, kList = 3 };

  virtual int GetListStyle() const = 0;
  virtual void SetListStyle(int style) = 0;
  virtual int GetItemCount() const = 0;
  virtual int GetSelectedCount() const = 0;

 protected:
  ~IListViewStyle() = default;
};
