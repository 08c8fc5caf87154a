/*
 * Registers the configurator's fixed texts in the shared string table under numeric ids and then
 * has the command prompts added. Code elsewhere asks the table for a text by its id, as
 * CConfiguratorUIServices::LoadString() does.
 */
#include "configurator/ui/app/ConfiguratorStrings.h"

#include "configurator/ui/app/resource.h"
#include "configurator/ui/frame/CommandPrompts.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

void AddConfiguratorStrings() {
  // Load() is given nothing but an id, so a new entry needs an id that no other entry uses. The
  // IDR_MAINFRAME text holds seven fields separated by line breaks; the second, fourth and fifth
  // are empty, and their breaks must stay or the later fields move up. In 40100 to 40102 the break
  // parts a long prompt from a short one, while in 40301 it merely starts a new line. %1 and %2
  // are places for inserted values and must survive a rewording; 50293 takes a printf-style %ld
  // instead.
  static constexpr CStringTable::Entry kStrings[] = {
      {AFX_IDS_APP_TITLE, L"QuarnelConfigurator"},
      {IDR_MAINFRAME,
       L"QuarnelConfigurator\n\nQuarnelConfigurator\n\n\nQuarnelConfigurator.Document\nQuarnelConfigurator Document"},
      {IDP_OLE_INIT_FAILED, L"OLE initialization failed. Make sure that the OLE libraries are the correct version."},
      {1116, L"No template is selected. Please choose a template and try again."},
      {IDS_OPTIONS, L"Options"},
      {40014, L"Nothing to insert.\nNothing"},
      {40015, L"(nothing)"},
      {40100, L"Sort Icons by '%1'.\nSort by '%1'."},
      {40101, L"Show or hide column '%1'.\nToggle column."},
      {40102, L"Insert New '%1'.\nNew '%1'"},
      {40300, L"The selected language translation is not available."},
      {40301, L"The selected language resource is too old.\nPlease obtain an updated version of the file:\n%1"},
      {50000, L"An error occurred. However, no specific error information was available."},
      {50010, L"Unspecified error"},
      {50020, L"Can't find field '%1' in the table '%2'."},
      {50201, L"&Details <<"},
      {50202, L"&Details >>"},
      {50206, L"Are you sure you want to delete these %1 items?"},
      {50209, L"Edited Item has been changed outside of dialog view. Do you want to reload new data?"},
      // The object count's pane: its widest text.
      {50236, L"999999 Object(s) selected "},
      {50237, L"%1 Object(s)"},
      {50238, L"%1 Object(s) selected"},
      {50241,
       L"Document data is being edited and language support requests reloading them. Do you want to load new "
       L"language and lose the changes?"},
      // The monitor.
      {50251, L"Item ID"},
      {50252, L"Value"},
      {50253, L"Quality"},
      {50254, L"Subquality"},
      {50255, L"Limit"},
      {50256, L"Timestamp"},
      {50257, L"%1 (not available)"},
      {50258, L"NA"},
      {50259, L"N/A"},
      {50260, L"???"},
      {50261, L"Can't update monitor state for the %1 '%2'."},
      {50262, L"Can't add/remove the %1 '%2' into/from OPC DA group."},
      {50267, L"Bad"},
      {50268, L"Uncertain"},
      {50269, L"Good"},
      {50272, L"Non-specific"},
      {50275, L"Configuration Error"},
      {50276, L"Not Connected"},
      {50277, L"Device Failure"},
      {50278, L"Sensor Failure"},
      {50279, L"Last Known Value"},
      {50280, L"Comm Failure"},
      {50281, L"Out of Service"},
      {50285, L"Last Usable Value"},
      {50286, L"Sensor not Accurate"},
      {50287, L"Engineering Units Exceeded"},
      {50288, L"Sub-normal"},
      {50290, L"Local Override"},
      {50292, L"Bad timestamp"},
      {50293, L"LowerBound = %ld"},
      {50294, L"Multidimensional Array"},
      {50295, L"Not Limited"},
      {50296, L"Low Limited"},
      {50297, L"High Limited"},
      {50298, L"Constant"},
      {50380, L"<Not Assigned>"},
      {50414, L"Low EU >= High EU"},
  };
  // The array is static, so its entries and literals last for the whole run, whatever the table
  // keeps of them.
  CStringTable::Instance().Add(kStrings);
  // Called from here so that the application needs just one call for both sets.
  AddCommandPrompts();
}
