#pragma once
// The document's clipboard offers as Qt sees them: each format under the MIME type
// "application/x-" + its name, rendered only when a reader asks (a drag's subtree is copied then).
// When the clipboard or a drag lets the data go, the offer hears of it (cut marks are cleared).
// CMimeDataReader reads any QMimeData back into the document's formats.

#include <QMimeData>
#include <memory>

#include "configurator/document/ClipboardData.h"
#include "configurator/document/ClipboardOffer.h"

class CClipboardMimeData : public QMimeData {
 public:
  static QString MimeType(const std::string& format);

  explicit CClipboardMimeData(std::shared_ptr<CClipboardOffer> offer) : m_offer(std::move(offer)) {}
  ~CClipboardMimeData() override { m_offer->Release(); }

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  std::shared_ptr<CClipboardOffer> m_offer;
};

class CMimeDataReader : public IClipboardData {
 public:
  // The data must outlive the reader (read at once, not kept).
  explicit CMimeDataReader(const QMimeData* data) : m_data(data) {}
  std::vector<std::string> GetFormats() override;
  bool GetData(const std::string& format, std::vector<BYTE>& bytes) override;

 private:
  const QMimeData* m_data;
};
