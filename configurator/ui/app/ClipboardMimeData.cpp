/*
 * Translates between the document's clipboard format names and MIME types by adding or stripping
 * one prefix. CClipboardMimeData lists the offer's names and fetches bytes only in retrieveData();
 * CMimeDataReader goes the other way and passes over types without the prefix.
 */
#include "configurator/ui/app/ClipboardMimeData.h"

namespace {

const QString kPrefix = QStringLiteral("application/x-");

}  // namespace

// A format "Items" becomes "application/x-Items"; mid() with the prefix's length gives "Items"
// back.
QString CClipboardMimeData::MimeType(const std::string& format) { return kPrefix + QString::fromStdString(format); }

QStringList CClipboardMimeData::formats() const {
  QStringList list;
  for (const std::string& format : m_offer->GetFormats()) list << MimeType(format);
  return list;
}

bool CClipboardMimeData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QVariant CClipboardMimeData::retrieveData(const QString& mimeType, QMetaType) const {
  // The invalid QVariant tells Qt that there is no such data.
  if (!mimeType.startsWith(kPrefix)) return {};
  std::vector<BYTE> bytes;
  if (!m_offer->GetData(mimeType.mid(kPrefix.size()).toStdString(), bytes)) return {};
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

std::vector<std::string> CMimeDataReader::GetFormats() {
  std::vector<std::string> names;
  if (m_data == nullptr) return names;
  for (const QString& mimeType : m_data->formats()) {
    if (mimeType.startsWith(kPrefix)) names.push_back(mimeType.mid(kPrefix.size()).toStdString());
  }
  return names;
}

bool CMimeDataReader::GetData(const std::string& format, std::vector<BYTE>& bytes) {
  // Cleared first, so a failed read leaves no earlier bytes behind.
  bytes.clear();
  const QString mimeType = CClipboardMimeData::MimeType(format);
  if (m_data == nullptr || !m_data->hasFormat(mimeType)) return false;
  const QByteArray data = m_data->data(mimeType);
  bytes.assign(data.begin(), data.end());
  return true;
}
