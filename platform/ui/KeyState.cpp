#include "platform/ui/KeyState.h"

#include <QGuiApplication>
#include <utility>

#include <X11/XKBlib.h>

namespace {

KeyStateSource& Source() {
  static KeyStateSource source;
  return source;
}

// The lock indicators of the X display the program runs on, by their standard names.
SHORT DisplayKeyState(int virtualKey) {
  const char* indicator = virtualKey == VK_CAPITAL   ? "Caps Lock"
                          : virtualKey == VK_NUMLOCK ? "Num Lock"
                          : virtualKey == VK_SCROLL  ? "Scroll Lock"
                                                     : nullptr;
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 != nullptr ? x11->display() : nullptr;
  if (indicator == nullptr || display == nullptr) return 0;
  Bool on = False;
  if (!XkbGetNamedIndicator(display, XInternAtom(display, indicator, False), nullptr, &on, nullptr, nullptr)) return 0;
  return on ? 1 : 0;
}

}  // namespace

SHORT GetKeyState(int virtualKey) { return Source() ? Source()(virtualKey) : DisplayKeyState(virtualKey); }

KeyStateSource SetKeyStateSource(KeyStateSource source) { return std::exchange(Source(), std::move(source)); }
