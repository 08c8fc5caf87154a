#pragma once
// A dialog's or form's texts in the words of the resource catalog (core/ResourceCatalog.h): its
// caption and the texts of its labels, buttons and group boxes, found in "DIALOG <template id>"
// (the form's objectName) by control id, or by the English text for a control without one. Forms
// call it once their controls are made; a form made anew after a language change gets the new words.

class QWidget;

void TranslateDialogTexts(QWidget& form);
