#pragma once
// The rows of the list pane: one per object, known by its handle, the name kept from when the row
// was added (or last updated) and every other cell asked of the owner when it is drawn, so that a
// level of thousands of items costs no more than their names.

#include <QAbstractTableModel>
#include <functional>
#include <vector>

#include "configurator/ui/views/RowDropHilite.h"
#include "platform/kernel/types.h"

class CListRowModel : public QAbstractTableModel {
 public:
  struct SRow {
    DWORD handle = 0;
    QString name;
    bool cut = false;
  };
  // The text of a cell other than the first, by the object's handle and the column's id.
  using CellText = std::function<QString(DWORD handle, int columnId)>;
  // The icon of a row's object, ghosted for a cut or never-saved one.
  using RowIcon = std::function<QVariant(DWORD handle, bool ghosted)>;

  explicit CListRowModel(CellText cellText, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // A column's header text; false for any other header data.
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Edits are read from the editor when it closes; the model keeps nothing of them. Only the drop
  // highlight (the background of a row) is kept, on the row's object.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  const std::vector<int>& GetColumnIds() const { return m_columnIds; }
  // Logical index of the column, -1 when it is not shown.
  int FindColumn(int columnId) const;
  void SetColumns(std::vector<int> ids, std::vector<QString> headers);
  void InsertColumn(int index, int columnId, const QString& header);
  void RemoveColumn(int index);

  void SetRows(std::vector<SRow> rows);
  void AppendRow(SRow row);
  void RemoveRow(int row);
  // Rows are found by their handle; -1 when none has it.
  int FindRow(DWORD handle) const;
  DWORD GetHandle(int row) const { return m_rows[static_cast<size_t>(row)].handle; }
  void SetName(int row, const QString& name);
  void SetCut(int row, bool cut);
  bool IsCut(int row) const { return m_rows[static_cast<size_t>(row)].cut; }
  // Only the row of this handle takes label editing (0: none).
  void SetEditableHandle(DWORD handle) { m_editable = handle; }
  void SetRowIcon(RowIcon icon) { m_rowIcon = std::move(icon); }
  // Reorders the rows by less (on handles), keeping selections and editors on their objects.
  void Sort(const std::function<bool(DWORD, DWORD)>& less);

 private:
  CellText m_cellText;
  RowIcon m_rowIcon;
  std::vector<SRow> m_rows;
  std::vector<int> m_columnIds;
  std::vector<QString> m_headers;
  DWORD m_editable = 0;
  CRowDropHilite m_hilite;
};
