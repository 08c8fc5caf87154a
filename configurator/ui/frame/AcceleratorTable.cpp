/*
 * Builds the key table for a given table id by joining constant lists of key and command pairs.
 * The frame and form tables start with the same shared list, so a key added there works in both,
 * while a key meant for one of them belongs in its own list. Modifiers are part of the key: Delete
 * alone, with Ctrl and with Shift gives three different commands in the frame's table.
 */
#include "configurator/ui/frame/AcceleratorTable.h"

#include <span>

#include "configurator/ui/app/resource.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;

// Being constexpr, it lets the tables below be written as plain constants; modifiers combine with
// |, as in Ctrl+Alt+Left for going back.
constexpr QKeyCombination Key(Qt::KeyboardModifiers modifiers, Qt::Key key) { return QKeyCombination(modifiers, key); }

// The keys a form shares with the frame.
const SAccelerator kSharedKeys[] = {
    {Key(kCtrl, Qt::Key_T), ID_NEW_PORT},
    {Key(kCtrl, Qt::Key_D), ID_NEW_DEVICE},
    {Key(kCtrl, Qt::Key_F), ID_NEW_FOLDER},
    {Key(kCtrl, Qt::Key_I), ID_NEW_DATA_ITEM},
    {Key(kCtrl, Qt::Key_P), ID_NEW_DEVICE_PARAMETERS},
    {Key(kCtrl, Qt::Key_E), ID_NEW_CONVERSION},
    {Key(kCtrl, Qt::Key_L), ID_NEW_SIGNAL},
    {Key(kCtrl, Qt::Key_H), ID_NEW_LIMIT_ALARM},
    {Key(kCtrl, Qt::Key_B), ID_NEW_DIGITAL_ALARM},
    {Key(kCtrl, Qt::Key_A), ID_EDIT_SELECT_ALL},
    {Key(kCtrl, Qt::Key_M), ID_EDIT_MULTIPLY},
    {Key(kCtrl, Qt::Key_R), ID_EDIT_RENAME},
    {Key(kCtrl, Qt::Key_Delete), ID_EDIT_DELETE},
    {Key(kCtrl, Qt::Key_N), ID_FILE_NEW},
    {Key(kCtrl, Qt::Key_O), ID_FILE_OPEN},
    {Key(kCtrl, Qt::Key_S), ID_FILE_SAVE},
    {Key(kNone, Qt::Key_F5), ID_GLOBAL_REFRESH},
    {Key(kCtrl, Qt::Key_F5), ID_SUBTREE_REFRESH},
    {Key(kNone, Qt::Key_F6), ID_NEXT_PANE},
    {Key(kShift, Qt::Key_F6), ID_PREV_PANE},
    {Key(kNone, Qt::Key_F7), ID_VIEW_LARGEICON},
    {Key(kNone, Qt::Key_F8), ID_VIEW_SMALLICON},
    {Key(kNone, Qt::Key_F9), ID_VIEW_LIST},
    {Key(kNone, Qt::Key_F10), ID_VIEW_DETAILS},
    {Key(kNone, Qt::Key_F11), ID_DIALOG_VIEW},
    {Key(kNone, Qt::Key_F12), ID_MONITOR_VIEW},
    {Key(kAlt, Qt::Key_Down), ID_GO_NEXT_ITEM},
    {Key(kAlt, Qt::Key_Up), ID_GO_PREVIOUS_ITEM},
    {Key(kAlt, Qt::Key_PageUp), ID_GO_PAGE_UP},
    {Key(kAlt, Qt::Key_PageDown), ID_GO_PAGE_DOWN},
    {Key(kAlt, Qt::Key_Home), ID_GO_HOME},
    {Key(kAlt, Qt::Key_End), ID_GO_END},
    {Key(kAlt, Qt::Key_Right), ID_GO_EXPAND},
    {Key(kAlt, Qt::Key_Left), ID_GO_COLLAPSE},
    {Key(kCtrl | kAlt, Qt::Key_Left), ID_GO_BACK},
    {Key(kCtrl | kAlt, Qt::Key_Right), ID_GO_FORWARD},
};

// The frame's own: the clipboard keys and the plain Delete key.
const SAccelerator kFrameKeys[] = {
    {Key(kNone, Qt::Key_Delete), ID_EDIT_DELETE_KEY},
    {Key(kCtrl, Qt::Key_X), ID_EDIT_CUT},
    {Key(kShift, Qt::Key_Delete), ID_EDIT_CUT},
    {Key(kCtrl, Qt::Key_C), ID_EDIT_COPY},
    {Key(kCtrl, Qt::Key_Insert), ID_EDIT_COPY},
    {Key(kCtrl, Qt::Key_V), ID_EDIT_PASTE},
    {Key(kShift, Qt::Key_Insert), ID_EDIT_PASTE},
};

// Escape is in this list alone, so it resets a form but has no command in the frame's table.
const SAccelerator kFormKeys[] = {
    {Key(kNone, Qt::Key_Escape), ID_FORM_RESET},
};

const SAccelerator kLabelEditKeys[] = {
    {Key(kNone, Qt::Key_F1), ID_HELP},
};

// Copies both lists into a new vector, the first list's keys ahead of the second's; either may be
// empty.
std::vector<SAccelerator> Joined(std::span<const SAccelerator> first, std::span<const SAccelerator> second) {
  std::vector<SAccelerator> keys(first.begin(), first.end());
  keys.insert(keys.end(), second.begin(), second.end());
  return keys;
}

}  // namespace

// Each call returns a vector of its own, so a caller may change it without touching the constants.
// The frame gets 36 shared keys and 7 of its own, 43 in all; a form gets 36 and 1, making 37.
std::vector<SAccelerator> CAcceleratorTable::Load(UINT id) {
  switch (id) {
    case kFrame:
      return Joined(kSharedKeys, kFrameKeys);
    case kForm:
      return Joined(kSharedKeys, kFormKeys);
    // The empty first list leaves out the shared keys, so Ctrl+A or Ctrl+Delete is no command
    // here.
    case kLabelEdit:
      return Joined({}, kLabelEditKeys);
    default:
      return {};
  }
}
