#pragma once
// What a person cannot read in a window: controls on top of each other, a control smaller than it
// needs (its text cut, its buttons squeezed together), a label whose text does not fit, a control
// outside its container, and a label that shows its "&" because it has no field to lead to.

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <string>
#include <vector>

namespace quarnel::test {

inline std::string Describe(const QWidget& widget) {
  std::string text = widget.metaObject()->className();
  if (!widget.objectName().isEmpty()) text += " " + widget.objectName().toStdString();
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) text += " \"" + label->text().toStdString() + "\"";
  if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) text += " \"" + group->title().toStdString() + "\"";
  return text;
}

// A label's text as shown: a mnemonic's "&" is not drawn, "&&" is one "&".
inline QString ShownText(const QLabel& label) {
  QString shown = label.text();
  if (label.buddy() != nullptr) shown.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
  return shown;
}

// A single "&" that is no "&&".
inline bool HasMnemonic(const QString& text) {
  return text.contains(QRegularExpression(QStringLiteral("(^|[^&])&[^&]")));
}

// The controls a person sees in container and in the containers inside it (group boxes, plain
// widgets, what a scroll area shows); the insides of compound controls are left to their owner.
inline void CollectControls(const QWidget& container, const QWidget& window, std::vector<QWidget*>& seen) {
  for (QWidget* child : container.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child->isWindow() || !child->isVisibleTo(&window)) continue;
    seen.push_back(child);
    if (const auto* area = qobject_cast<const QScrollArea*>(child); area != nullptr && area->widget() != nullptr) {
      CollectControls(*area->widget(), window, seen);
    } else if (qobject_cast<const QGroupBox*>(child) != nullptr || child->metaObject() == &QWidget::staticMetaObject) {
      CollectControls(*child, window, seen);
    }
  }
}

inline std::vector<QWidget*> SeenControls(const QWidget& window) {
  std::vector<QWidget*> seen;
  CollectControls(window, window, seen);
  return seen;
}

inline std::vector<std::string> LayoutFaults(const QWidget& window) {
  std::vector<std::string> faults;
  const std::vector<QWidget*> controls = SeenControls(window);
  for (size_t i = 0; i < controls.size(); ++i) {
    const QWidget& control = *controls[i];
    for (size_t j = i + 1; j < controls.size(); ++j)
      if (controls[j]->parentWidget() == control.parentWidget() &&
          control.geometry().intersects(controls[j]->geometry()))
        faults.push_back(Describe(control) + " overlaps " + Describe(*controls[j]));
    if (!control.parentWidget()->rect().contains(control.geometry()))
      faults.push_back(Describe(control) + " reaches outside " + Describe(*control.parentWidget()));
    const auto* label = qobject_cast<const QLabel*>(&control);
    if (label != nullptr) {
      if (HasMnemonic(label->text()) && label->buddy() == nullptr)
        faults.push_back(Describe(control) + " shows its \"&\": it has no buddy");
      const int room = label->contentsRect().width();
      if (label->wordWrap() ? label->heightForWidth(room) > label->contentsRect().height()
                            : label->fontMetrics().horizontalAdvance(ShownText(*label)) > room)
        faults.push_back(Describe(control) + " cuts its text");
      continue;
    }
    const QSize least = control.minimumSizeHint();
    if (control.width() < least.width() || control.height() < least.height())
      faults.push_back(Describe(control) + " is squeezed");
  }
  return faults;
}

// The scroll areas of window whose contents do not fit and that give no way to reach the rest.
inline std::vector<std::string> UnreachableContents(const QWidget& window) {
  std::vector<std::string> faults;
  for (const QAbstractScrollArea* area : window.findChildren<QAbstractScrollArea*>()) {
    if (!area->isVisibleTo(&window)) continue;
    const QWidget* contents = area->viewport()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (contents == nullptr) continue;
    const QSize least = contents->minimumSizeHint();
    if (least.height() > area->viewport()->height() && !area->verticalScrollBar()->isVisible())
      faults.push_back(Describe(*area) + ": its lower part cannot be reached");
    if (least.width() > area->viewport()->width() && !area->horizontalScrollBar()->isVisible())
      faults.push_back(Describe(*area) + ": its right part cannot be reached");
  }
  return faults;
}

}  // namespace quarnel::test
