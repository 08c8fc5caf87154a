#pragma once
// The monitor's rows: one per object, kept in ascending order of the item ID text (without regard
// to case). A row stores its object's handle, the item ID text, the picture and the check box; the
// other cells are asked of the text source each time they are drawn. A user's change of a check
// box goes to the changing handler first, which may refuse it; a check set by the program itself
// does not. Besides the check box, a row takes only the drop highlight of a drag over it.

#include <QAbstractTableModel>
#include <QIcon>
#include <functional>
#include <vector>

#include "configurator/ui/views/RowDropHilite.h"
#include "platform/kernel/types.h"

class CMonitorRowModel : public QAbstractTableModel {
 public:
  // The text of a cell other than the item ID's.
  using TextSource = std::function<QString(int row, int column)>;
  // A check box about to change to checked; false keeps it as it is.
  using ChangingHandler = std::function<bool(int row, bool checked)>;

  CMonitorRowModel(int columnCount, QObject* parent);

  void SetHeaders(const QStringList& headers);
  void SetTextSource(TextSource source) { m_texts = std::move(source); }
  void SetChangingHandler(ChangingHandler handler) { m_changing = std::move(handler); }

  // The new row's index.
  int InsertRow(DWORD handle, const QString& text, const QIcon& icon, bool checked);
  void RemoveRow(int row);
  void Clear();
  // The row moves to its place in the order; its new index.
  int SetText(int row, const QString& text);
  // A check set by the program: no changing handler runs.
  void SetChecked(int row, bool checked);

  int GetRowCount() const { return static_cast<int>(m_rows.size()); }
  DWORD GetHandle(int row) const { return m_rows[row].handle; }
  bool IsChecked(int row) const { return m_rows[row].checked; }
  const QString& GetText(int row) const { return m_rows[row].text; }
  // -1 when no row has the handle.
  int FindRow(DWORD handle) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The check box, and the drop highlight (the background of a row).
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  struct SRow {
    DWORD handle = 0;
    QString text;
    QIcon icon;
    bool checked = false;
  };
  int PlaceOf(const QString& text) const;

  std::vector<SRow> m_rows;
  QStringList m_headers;
  int m_columnCount;
  TextSource m_texts;
  ChangingHandler m_changing;
  CRowDropHilite m_hilite;
};
