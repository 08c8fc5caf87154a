#pragma once
// What the database layer needs of the configurator's user interface, as one interface that the
// application implements over its framework and tests fake: message boxes, the file dialogs, the
// wait cursor, the string table beyond this layer's own, the HKLM option that forces the template
// file, the remembered compact/repair settings, the locale of provider error texts, the
// application's name, the box that shows a system error and the confirmation of an upgrade.
//
// The layer reaches it through one process-wide pointer (SetDatabaseUIServices). Without one,
// every box answers as if the user pressed the default button (IDOK / IDNO / IDCANCEL), file
// dialogs are cancelled, an upgrade is declined and options keep their defaults, so that the layer
// also runs headless.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/types.h"
#include "platform/ui/core/framework.h"

// One file dialog: what the layer asks for and, after IDOK, the chosen path.
struct SFileDialogRequest {
  bool save = false;             // a save dialog (else an open dialog)
  bool confirmOverwrite = false;  // save: ask before replacing a file
  bool mustExist = false;         // open: the file and its folder must exist
  std::string title;              // empty: the dialog's default title
  std::string defaultExtension;   // without the dot
  // Pairs of description ("Configuration Databases (*.mdb)") and pattern ("*.mdb").
  std::vector<std::pair<std::string, std::string>> filters;
  std::string path;               // in: folder and name to start at; out: the choice
};

// The remembered settings of the compact/repair dialog ("Settings" option section).
struct SCompactSettings {
  int mode = 0;                        // CompactingMode: 0 the connected database, 1 another one
  std::string database;                // CompactDatabase
  std::string userName = "Admin";      // CompactDatabaseUserName
  bool useBlankPassword = true;        // CompactDatabaseUseBlankPwd
  bool compactOriginal = true;         // CompactOriginalDB: back the original up first
};

class IDatabaseUIServices {
 public:
  // A box with text and the MB_* type; IDOK, IDYES, IDNO ...
  virtual int MessageBox(const std::string& text, UINT type) = 0;
  // IDOK with request.path set to the choice, or IDCANCEL.
  virtual int ChooseFile(SFileDialogRequest& request) = 0;
  // The wait cursor while the layer works; nests.
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  // A string of the application's table that this layer does not hold itself; false when none.
  virtual bool LoadString(UINT id, std::string& text) = 0;
  // HKLM "Options" ForceUseMDBTemplateFile.
  virtual bool ForceUseMDBTemplateFile() = 0;
  virtual SCompactSettings GetCompactSettings() = 0;
  virtual void SetCompactSettings(const SCompactSettings& settings) = 0;
  // The locale of provider error texts (0x409 unless the interface chose another).
  virtual LCID GetLocaleId() = 0;
  // The caption of the layer's own dialogs.
  virtual std::string GetApplicationName() = 0;
  // Asks whether to upgrade the structure of the named data source; true to go ahead.
  virtual bool ConfirmDatabaseUpgrade(const std::string& dataSourceName) = 0;

 protected:
  ~IDatabaseUIServices() = default;
};

// The process's services; null (the default) for a headless run.
void SetDatabaseUIServices(IDatabaseUIServices* services);
IDatabaseUIServices* GetDatabaseUIServices();

// The calls the layer makes, each answering the headless default without services.
int DatabaseMessageBox(const std::string& text, UINT type);
int DatabaseChooseFile(SFileDialogRequest& request);
// The filter of a file dialog from pairs of string ids (extension, description): for each pair
// whose two strings exist, "description (*.extension)" and "*.extension".
std::vector<std::pair<std::string, std::string>> BuildFileDialogFilter(
    std::initializer_list<std::pair<UINT, UINT>> extensionAndDescription);
// text followed by the system's text for an errno value, in a box with the stop icon.
void ShowSystemErrorMessage(const std::string& text, int error);

// Shows the wait cursor while it lives.
class CDatabaseWaitCursor {
 public:
  CDatabaseWaitCursor();
  ~CDatabaseWaitCursor();
  CDatabaseWaitCursor(const CDatabaseWaitCursor&) = delete;
  CDatabaseWaitCursor& operator=(const CDatabaseWaitCursor&) = delete;

 private:
  IDatabaseUIServices* services_;
};
